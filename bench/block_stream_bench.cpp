// What the block stream's block size, store threshold and level cost and
// save on a game's files: the compressed size beside the single zlib stream
// that keshpack made before (level 9, as its default), the time to compress
// on every core, and the time one thread takes to expand it (libdeflate for
// a compressed block, a copy for a stored one). Native; prints figures and
// asserts nothing.
//
//   block_stream_bench FOLDER [threads=N] [zlib=LEVELS] [levels=LEVELS]
//                      [blocks=KIB,..] [store=PERMILLE,..] [level=N]
//
// Lists are comma-separated; by default every libdeflate level, zlib's 1, 6
// and 9, blocks of 64 KiB to 4 MiB and thresholds from 800 to 1000.
// FOLDER holds the game's files (make_bench_payload gamelike writes a set
// that compresses the way a game does); they are packed in memory in sorted
// order, as keshpack packs a --media folder.
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pack/tool/block_stream_writer.h"
#include "pack/tool/pack_stream_writer.h"
#include "pack/tool/pack_writer.h"
#include "testkit/byte_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kesh::pack::FileEntry;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The processor time of every thread of the process: on a machine others
// share, it says what the work costs where the wall time says how busy the
// machine was.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

std::vector<uint8_t> PackOf(const fs::path& folder) {
    std::vector<fs::path> paths;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) paths.push_back(item.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<FileEntry> entries;
    for (const fs::path& path : paths) {
        FileEntry entry;
        entry.name = "media\\" + fs::relative(path, folder).generic_string();
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        if (!kesh::testkit::ReadBytes(path.string(), entry.data)) continue;
        entries.push_back(std::move(entry));
    }
    std::printf("%zu files from %s\n", entries.size(), folder.string().c_str());
    return kesh::pack::WriteEntries(entries);
}

// Each block's DEFLATE size at a level, compressed on every thread; the
// time is the wall time of the whole.
struct Compressed {
    uint32_t blockSize = 0;
    std::vector<size_t> sizes;  // 0 when it did not shrink at all
    double seconds = 0;
    double cpuSeconds = 0;
};

Compressed CompressBlocks(const std::vector<uint8_t>& pack, uint32_t blockSize, int level, unsigned threads) {
    Compressed result;
    result.blockSize = blockSize;
    const size_t blocks = (pack.size() + blockSize - 1) / blockSize;
    result.sizes.assign(blocks, 0);
    std::atomic<size_t> next{0};
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
            std::vector<uint8_t> out(blockSize);
            for (size_t i; (i = next++) < blocks;) {
                const size_t begin = i * blockSize;
                const size_t size = std::min<size_t>(blockSize, pack.size() - begin);
                result.sizes[i] =
                    libdeflate_deflate_compress(compressor, pack.data() + begin, size, out.data(), size - 1);
            }
            libdeflate_free_compressor(compressor);
        });
    }
    for (std::thread& worker : workers) worker.join();
    result.seconds = Seconds(start);
    result.cpuSeconds = CpuSeconds() - cpuStart;
    return result;
}

struct Outcome {
    uint64_t bytes = 0;         // the stream: header, index, blocks
    uint64_t storedBytes = 0;   // of those, in stored blocks
    double expandSeconds = 0;   // one thread
    double inflateSeconds = 0;  // of that, inflating
};

// The stream's size at a threshold, and one thread's time to expand it:
// each kept block compressed again (the same bytes) and inflated, each
// stored one copied.
Outcome Expand(const std::vector<uint8_t>& pack, const Compressed& blocks, int level, uint32_t permille) {
    Outcome outcome;
    outcome.bytes = 24 + 4 * blocks.sizes.size();
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<uint8_t> compressed(blocks.blockSize), expanded(blocks.blockSize);
    for (size_t i = 0; i < blocks.sizes.size(); ++i) {
        const size_t begin = i * blocks.blockSize;
        const uint32_t size = static_cast<uint32_t>(std::min<size_t>(blocks.blockSize, pack.size() - begin));
        const size_t most = kesh::pack::MostKeptBytes(size, permille);
        const bool stored = blocks.sizes[i] == 0 || blocks.sizes[i] > most;
        if (stored) {
            outcome.bytes += size;
            outcome.storedBytes += size;
            const Clock::time_point start = Clock::now();
            std::memcpy(expanded.data(), pack.data() + begin, size);
            outcome.expandSeconds += Seconds(start);
            continue;
        }
        outcome.bytes += blocks.sizes[i];
        const size_t made =
            libdeflate_deflate_compress(compressor, pack.data() + begin, size, compressed.data(), compressed.size());
        const Clock::time_point start = Clock::now();
        size_t used = 0;
        libdeflate_deflate_decompress_ex(decompressor, compressed.data(), made, expanded.data(), size, &used, nullptr);
        const double took = Seconds(start);
        outcome.expandSeconds += took;
        outcome.inflateSeconds += took;
    }
    libdeflate_free_decompressor(decompressor);
    libdeflate_free_compressor(compressor);
    return outcome;
}

struct ByteCounter : kesh::pack::ByteSink {
    void Write(const uint8_t*, size_t size) override { bytes += size; }
    uint64_t bytes = 0;
};

// The single zlib stream as keshpack made it before, on every core.
void ZlibRow(const std::vector<uint8_t>& pack, int level, unsigned threads) {
    ByteCounter out;
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    kesh::pack::DeflateSink deflate(out, level, threads);
    deflate.Write(pack.data(), pack.size());
    deflate.Finish();
    std::printf("| zlib stream, level %d | %.2f s | %.2f s | %.2f MiB | %.4f |\n", level, Seconds(start),
                CpuSeconds() - cpuStart, MiB(out.bytes), static_cast<double>(out.bytes) / pack.size());
}

// Kept blocks grouped by what DEFLATE leaves of them: how fast each group
// inflates, against a copy, and how many bytes it saves. The store
// threshold weighs the two: a group whose bytes saved are few and whose
// inflation is slow is better stored.
void RatioTable(const std::vector<uint8_t>& pack, const Compressed& blocks, int level) {
    struct Group {
        uint32_t fromPermille, toPermille;
        size_t count = 0;
        uint64_t expanded = 0, compressed = 0;
        double inflateSeconds = 0, copySeconds = 0;
    };
    std::vector<Group> groups = {{0, 500}, {500, 800}, {800, 900}, {900, 950}, {950, 980}, {980, 1001}};
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<uint8_t> compressed(blocks.blockSize), expanded(blocks.blockSize);
    for (size_t i = 0; i < blocks.sizes.size(); ++i) {
        const size_t begin = i * blocks.blockSize;
        const size_t size = std::min<size_t>(blocks.blockSize, pack.size() - begin);
        const size_t made = blocks.sizes[i] == 0 ? size : blocks.sizes[i];
        const uint32_t permille = static_cast<uint32_t>(made * 1000 / size);
        Group& group = *std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return permille >= g.fromPermille && permille < g.toPermille;
        });
        ++group.count;
        group.expanded += size;
        group.compressed += made;
        // Three rounds each, the fastest kept: the machine may be busy.
        double copy = 1e9, inflate = 1e9;
        for (int round = 0; round < 3; ++round) {
            Clock::time_point start = Clock::now();
            std::memcpy(expanded.data(), pack.data() + begin, size);
            copy = std::min(copy, Seconds(start));
            if (blocks.sizes[i] == 0) continue;
            const size_t again =
                libdeflate_deflate_compress(compressor, pack.data() + begin, size, compressed.data(), size);
            start = Clock::now();
            libdeflate_deflate_decompress(decompressor, compressed.data(), again, expanded.data(), size, nullptr);
            inflate = std::min(inflate, Seconds(start));
        }
        group.copySeconds += copy;
        group.inflateSeconds += blocks.sizes[i] == 0 ? copy : inflate;
    }
    libdeflate_free_decompressor(decompressor);
    libdeflate_free_compressor(compressor);
    std::printf("| DEFLATE leaves | blocks | expanded | saves | inflate | copy | inflate per MiB saved |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Group& g : groups) {
        if (g.count == 0) continue;
        const uint64_t saved = g.expanded - g.compressed;
        std::printf("| %u-%u/1000 | %zu | %.1f MiB | %.2f MiB | %.1f MiB/s | %.0f MiB/s | %.1f ms |\n", g.fromPermille,
                    std::min(g.toPermille, 1000u), g.count, MiB(g.expanded), MiB(saved),
                    MiB(g.expanded) / g.inflateSeconds, MiB(g.expanded) / g.copySeconds,
                    saved == 0 ? 0.0 : 1000 * g.inflateSeconds / MiB(saved));
    }
}

std::vector<int> NumberList(const char* text) {
    std::vector<int> numbers;
    for (const char* at = text; *at != 0;) {
        char* end = nullptr;
        numbers.push_back(static_cast<int>(std::strtol(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
        if (end == at && *at != 0) break;
    }
    return numbers;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: block_stream_bench FOLDER [threads=N] [zlib=9,..] [levels=1,..,12] "
                     "[blocks=KIB,..] [store=PERMILLE,..] [level=N]\n");
        return 2;
    }
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<int> zlibLevels = {1, 6, 9};
    std::vector<int> levels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<int> blockKiB = {64, 256, 1024, 2048, 4096};
    std::vector<int> stores = {800, 900, 950, 980, 1000};
    int level = kesh::pack::kDefaultBlockLevel;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const char* value = eq == std::string::npos ? "" : argv[i] + eq + 1;
        if (name == "threads") threads = static_cast<unsigned>(std::atoi(value));
        if (name == "zlib") zlibLevels = NumberList(value);
        if (name == "levels") levels = NumberList(value);
        if (name == "blocks") blockKiB = NumberList(value);
        if (name == "store") stores = NumberList(value);
        if (name == "level") level = std::atoi(value);
    }
    const std::vector<uint8_t> pack = PackOf(argv[1]);
    if (blockKiB.empty()) stores.clear();
    std::printf("expanded pack %.2f MiB, %u threads\n\n", MiB(pack.size()), threads);
    std::fflush(stdout);

    std::printf("### Level: compressed on every core (1 MiB blocks, stored at 950/1000)\n\n");
    std::printf("| form | time | processor time | stream | of expanded |\n|---|---|---|---|---|\n");
    for (const int zlibLevel : zlibLevels) ZlibRow(pack, zlibLevel, threads);
    for (const int blockLevel : levels) {
        const Compressed blocks = CompressBlocks(pack, 1u << 20, blockLevel, threads);
        const Outcome outcome = Expand(pack, blocks, blockLevel, 950);
        std::printf("| libdeflate blocks, level %d | %.2f s | %.2f s | %.2f MiB | %.4f |\n", blockLevel, blocks.seconds,
                    blocks.cpuSeconds, MiB(outcome.bytes), static_cast<double>(outcome.bytes) / pack.size());
        std::fflush(stdout);
    }

    std::printf("\n### Block size and store threshold at level %d: size, and one thread's expansion\n\n", level);
    std::printf("| block | stored at | stream | of expanded | stored bytes | expand, 1 thread | of it inflating |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const int kib : blockKiB) {
        const Compressed blocks = CompressBlocks(pack, static_cast<uint32_t>(kib) << 10, level, threads);
        for (const int permille : stores) {
            const Outcome o = Expand(pack, blocks, level, static_cast<uint32_t>(permille));
            std::printf("| %d KiB | %d/1000 | %.2f MiB | %.4f | %.1f MiB | %.3f s | %.3f s |\n", kib, permille,
                        MiB(o.bytes), static_cast<double>(o.bytes) / pack.size(), MiB(o.storedBytes), o.expandSeconds,
                        o.inflateSeconds);
        }
        std::fflush(stdout);
    }

    if (blockKiB.empty()) return 0;
    std::printf("\n### 1 MiB blocks at level %d by what DEFLATE leaves of them (one thread, best of 3)\n\n", level);
    RatioTable(pack, CompressBlocks(pack, 1u << 20, level, threads), level);
    return 0;
}
