// Throughput of the portable readers on packs and images of growing size: the
// entry walk, the media strip, the image parse; and of the pack checksum.
// Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/exe_image_format.h"
#include "pack/crc32c.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "testkit/program_builder.h"
#include "testkit/pack_reference.h"

namespace {

using kesh::pack::FileEntry;

// Builds count entries of size bytes, each byte the low byte of its index; with media set, odd
// indices go under "media\file" and even ones stay "plugin", so i=3 gives "media\file3.dat" filled
// with 3s and i=4 gives "plugin4.dat".
std::vector<FileEntry> MakeEntries(size_t count, size_t size, bool media) {
    std::vector<FileEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        FileEntry e;
        e.name = (media && i % 2 ? "media\\file" : "plugin") + std::to_string(i) + ".dat";
        e.data.assign(size, static_cast<uint8_t>(i));
        entries.push_back(std::move(e));
    }
    return entries;
}

void BM_EntryWalk(benchmark::State& state) {
    // The pack is built once, outside the timed loop, from state.range(0) entries of
    // state.range(1) bytes.
    const auto pack = kesh::pack::WriteEntries(MakeEntries(state.range(0), state.range(1), false));
    size_t seen = 0;
    for (auto _ : state) {
        kesh::pack::WalkEntries(pack.data(), pack.size(), [&](const kesh::pack::EntryView& e) {
            seen += e.dataLength;
            return true;
        });
    }
    // Feeding the summed lengths to DoNotOptimize keeps the compiler from dropping the walk as
    // unused.
    benchmark::DoNotOptimize(seen);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pack.size()));
    state.counters["entries"] = static_cast<double>(state.range(0));
}
// 29 or 300 entries of 64 KiB, and 29 entries of 4 MiB.
BENCHMARK(BM_EntryWalk)->Args({29, 64 << 10})->Args({300, 64 << 10})->Args({29, 4 << 20});

void BM_MediaStrip(benchmark::State& state) {
    const std::vector<uint8_t> launcher(64 << 10, 0x90);
    // The pack follows 64 KiB of 0x90 launcher bytes, so the stripper has a leading program image
    // to pass over.
    const auto exe = kesh::pack::AppendPack(
        launcher, kesh::pack::WriteEntries(MakeEntries(state.range(0), state.range(1), true)), 1, 0);
    std::vector<uint8_t> work(exe.size());
    for (auto _ : state) {
        // StripMediaEntries gets a writable buffer, so each pass first restores the unstripped
        // image; the copy's time is part of the figure.
        std::memcpy(work.data(), exe.data(), exe.size());
        benchmark::DoNotOptimize(kesh::pack::StripMediaEntries(work.data(), work.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * exe.size()));
}
// Half of each set is media (the odd indices), so 300 entries of 16 KiB give 150 to strip.
BENCHMARK(BM_MediaStrip)->Args({29, 64 << 10})->Args({300, 16 << 10});

void BM_ImageParse(benchmark::State& state) {
    kesh::testkit::ProgramBuilder b;
    b.AddLibrary(1, "orvelcore.dll");
    const uint32_t f = b.AddFunction(1, "?StandInPrint@@YAXPAD@Z");
    const uint32_t s = b.AddString("text");
    // Each statement pushes the one shared string and calls the function with that single
    // argument, so the image grows linearly with state.range(0).
    for (int i = 0; i < state.range(0); ++i) {
        b.Statement(static_cast<uint32_t>(i));
        b.Code().PushString(s);
        b.CallAndCheck(f, 1);
    }
    const auto bytes = b.Write();
    for (auto _ : state) {
        // A fresh ExeImage each pass, so no parse reuses what the last one filled in.
        kesh::image::ExeImage image;
        benchmark::DoNotOptimize(kesh::image::ParseImage(bytes.data(), bytes.size(), image));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["image_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ImageParse)->Arg(100)->Arg(2000);

using Crc32cFunction = uint32_t (*)(uint32_t, const uint8_t*, size_t);

// "chosen" is what Crc32c picked from the processor's report: its figure
// matches that of the implementation it picked (the "uses_hardware" counter).
void BM_Crc32c(benchmark::State& state, Crc32cFunction crc32c, bool needsHardware) {
    if (needsHardware && !kesh::pack::Crc32cHardwareAvailable()) {
        state.SkipWithError("no SSE 4.2 crc32 instruction");
        return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    // Varies the bytes across the buffer: i=1 gives 131, and i>>12 shifts the pattern every 4 KiB.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    uint32_t crc = 0;
    for (auto _ : state) {
        // Each pass continues from the previous result, a dependency the compiler cannot hoist out
        // of the loop.
        crc = crc32c(crc, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
    state.counters["uses_hardware"] = kesh::pack::Crc32cUsesHardware() ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_Crc32c, portable, &kesh::pack::Crc32cPortable, false)->Arg(1 << 20)->Arg(64 << 20);
// Skipped with an error on processors without the instruction; portable and chosen always run.
BENCHMARK_CAPTURE(BM_Crc32c, hardware, &kesh::pack::Crc32cHardware, true)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Crc32c, chosen, &kesh::pack::Crc32c, false)->Arg(1 << 20)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
