// The build: the launcher copied (branded when asked), the pack written
// behind it, and its integrity record and trailer last. A build that fails
// leaves no output behind.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pack/tool/pack_stream_writer.h"
#include "tools/keshpack/branding.h"
#include "tools/keshpack/build_plan.h"
#include "tools/keshpack/command_parts.h"
#include "tools/keshpack/file_io.h"
#include "tools/keshpack/integrity.h"
#include "tools/keshpack/pack_view.h"

namespace kesh::keshpack {

namespace {

// file is the output itself when nothing lies between (no compression): the
// system then copies the data.
void WriteEntries(const std::vector<BuildInput>& inputs, pack::ByteSink& out, OutputFile* file) {
    for (const BuildInput& input : inputs) {
        pack::WriteEntryHeader(out, input.stored, input.size);
        InputFile in(input.path);
        FileRange data(in, 0, in.Size());
        const bool copied =
            file != nullptr ? CopyFileBytes(in, 0, input.size, *file) : CopyBytes(data, out, input.size);
        if (in.Size() != input.size || !copied) {
            throw FileError("the file " + Quote(input.path) + " changed while the game was built; build again");
        }
    }
    pack::WriteTerminator(out);
}

// Copies the launcher in pieces; returns its size, the pack's offset.
uint64_t WriteLauncher(const BuildOptions& o, OutputFile& out) {
    InputFile launcher(o.launcher);
    if (o.branding.Any()) {
        // The resources are rewritten in memory: a launcher is a few hundred KiB.
        std::vector<uint8_t> bytes(static_cast<size_t>(launcher.Size()));
        if (launcher.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) {
            throw FileError("the file " + Quote(o.launcher) + " could not be read whole");
        }
        const std::vector<uint8_t> branded = ApplyBranding(bytes, o.branding);
        out.Write(branded.data(), branded.size());
        return branded.size();
    }
    if (!CopyFileBytes(launcher, 0, launcher.Size(), out)) {
        throw FileError("the file " + Quote(o.launcher) + " changed while the game was built; build again");
    }
    return launcher.Size();
}

// Returns where the compressor entry ends in the output, 0 for a plain pack.
uint64_t WritePack(const BuildOptions& o, const BuildPlan& plan, OutputFile& out) {
    if (o.compress.empty()) {
        WriteEntries(plan.inputs, out, &out);
        return 0;
    }
    InputFile dll(o.compress);
    pack::WriteEntryHeader(out, pack::kCompressorName, dll.Size());
    if (!CopyFileBytes(dll, 0, dll.Size(), out)) {
        throw FileError("the file " + Quote(o.compress) + " changed while the game was built; build again");
    }
    const uint64_t compressorEnd = out.Written();
    pack::DeflateSink deflate(out, o.level);
    WriteEntries(plan.inputs, deflate, nullptr);
    deflate.Finish();
    // An integrity record follows a terminator, also behind a stream, whose
    // decompressor ignores what comes after the stream's end.
    if (o.checksum) pack::WriteTerminator(out);
    return compressorEnd;
}

// The integrity record of the pack just written, read back from the output.
void WriteIntegrityRecord(const BuildOptions& o, uint64_t packOffset, uint64_t compressorEnd, OutputFile& out) {
    InputFile written(o.output, true);
    const pack::IntegrityRecord record = ComputeIntegrityRecord(written, packOffset, out.Written(), compressorEnd);
    uint8_t bytes[pack::kIntegrityRecordSize];
    pack::StoreIntegrityRecord(bytes, record);
    out.Write(bytes, sizeof bytes);
}

void WriteGame(const BuildOptions& o, const BuildPlan& plan) {
    auto out = std::make_unique<OutputFile>(o.output);
    try {
        const uint64_t packOffset = o.external ? 0 : WriteLauncher(o, *out);
        const uint64_t compressorEnd = WritePack(o, plan, *out);
        if (o.checksum) WriteIntegrityRecord(o, packOffset, compressorEnd, *out);
        if (!o.external) pack::WriteTrailer(*out, o.coreValue, o.mode, static_cast<uint32_t>(packOffset));
        const uint64_t written = out->Written();
        out->Close();
        if (written > kLargestGame) {
            throw Refusal({"the compressed game is " + std::to_string(written) +
                           " bytes: the launcher runs games of at most " + std::to_string(kLargestGame) +
                           " bytes (its offsets are 32-bit); leave large media out of the pack"});
        }
    } catch (...) {
        out.reset();  // closed before it is removed, so that Windows lets it go
        RemoveFileQuietly(o.output);
        throw;
    }
}

}  // namespace

int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const BuildOptions o = ParseBuildOptions(args);
    const BuildPlan plan = PlanBuild(o);
    PrintWarnings(plan.warnings, err);
    if (!plan.refusals.empty()) throw Refusal(plan.refusals);
    WriteGame(o, plan);
    out << Shown(o.output) << ": " << plan.inputs.size() << " entries" << (o.compress.empty() ? "" : ", compressed")
        << (o.external ? ", external pack file" : ", mode " + std::to_string(o.mode) + " (" + ModeName(o.mode) + ")")
        << "\n";
    return kExitOk;
}

}  // namespace kesh::keshpack
