// The build: the launcher copied (named after the game, and branded when
// asked), the pack written behind it, and its integrity record and trailer
// last, all under a staging name that becomes the output's only when the
// game is complete. A build that fails leaves the output as it was; one
// that cannot fit on the disk, or whose output another build holds, says so
// before it writes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pack/tool/block_stream_writer.h"
#include "pack/tool/pack_stream_writer.h"
#include "tools/keshpack/checks/output_path.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/game/build_plan.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/game/integrity.h"
#include "tools/keshpack/game/media_folder.h"
#include "tools/keshpack/game/pack_view.h"
#include "tools/keshpack/system/progress.h"
#include "tools/keshpack/system/disk_space.h"
#include "tools/keshpack/system/output_lock.h"
#include "tools/keshpack/system/staged_output.h"

namespace kesh::keshpack {

namespace {

namespace fs = std::filesystem;

// Below this share of the entries' bytes saved, --compress costs the
// players more at each start than it saves them in the download.
constexpr uint64_t kWorthwhileSavingPercent = 5;

// What the entries' writing reports as it goes: the progress line, and the
// list of entries under --verbose.
struct EntryReport {
    Progress& progress;
    std::ostream* listing;  // null unless --verbose

    void Written(const std::string& name, uint64_t size) {
        if (listing == nullptr) return;
        progress.Clear();
        // Flushed: the listing shows each entry as it is written, also
        // through a pipe ("| head", "| tee").
        *listing << std::setw(12) << size << "  " << Shown(name) << "\n" << std::flush;
    }
};

// What the summary and the compression warning need of a written game.
struct WrittenGame {
    uint64_t gameBytes = 0;
    uint64_t streamBytes = 0;  // the compressed stream; 0 for a plain pack
};

uint64_t FilesBytes(const BuildPlan& plan) {
    uint64_t total = 0;
    for (const BuildInput& input : plan.inputs) total += input.size;
    return total;
}

// The bytes that the stream of a compressed pack expands to.
uint64_t ExpandedBytes(const BuildPlan& plan) {
    uint64_t total = pack::kTerminatorSize;
    for (const BuildInput& input : plan.inputs) total += 8 + input.stored.size() + input.size;
    return total;
}

// file is the output itself when nothing lies between (no compression): the
// system then copies the data.
void WriteEntries(const std::vector<BuildInput>& inputs, pack::ByteSink& out, OutputFile* file, EntryReport& report) {
    for (const BuildInput& input : inputs) {
        pack::WriteEntryHeader(out, input.stored, input.size);
        InputFile in(input.path);
        FileRange data(in, 0, in.Size());
        const bool copied = file != nullptr ? CopyFileBytes(in, 0, input.size, *file, &report.progress)
                                            : CopyBytes(data, out, input.size, &report.progress);
        if (in.Size() != input.size || !copied) {
            throw FileError("the file " + Quote(input.path) + " changed while the game was built; build again");
        }
        report.Written(input.name, input.size);
    }
    pack::WriteTerminator(out);
}

// The launcher as the game begins: named after the game, and branded as
// asked. A launcher is a few hundred KiB, so its resources are rewritten in
// memory; empty for an external pack.
std::vector<uint8_t> BrandedLauncher(const BuildOptions& o) {
    InputFile launcher(o.launcher);
    std::vector<uint8_t> bytes(static_cast<size_t>(launcher.Size()));
    if (launcher.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) {
        throw FileError("the file " + Quote(o.launcher) + " could not be read whole");
    }
    return ApplyBranding(bytes, o.branding);
}

std::vector<uint8_t> GameLauncher(const BuildOptions& o) {
    return o.external ? std::vector<uint8_t>{} : BrandedLauncher(o);
}

// Returns where the compressor entry ends in the output, 0 for a plain pack.
uint64_t WritePack(const BuildOptions& o, const BuildPlan& plan, OutputFile& out, EntryReport& report,
                   WrittenGame& game) {
    if (o.compress.empty()) {
        WriteEntries(plan.inputs, out, &out, report);
        return 0;
    }
    InputFile dll(o.compress);
    pack::WriteEntryHeader(out, pack::kCompressorName, dll.Size());
    if (!CopyFileBytes(dll, 0, dll.Size(), out)) {
        throw FileError("the file " + Quote(o.compress) + " changed while the game was built; build again");
    }
    report.Written(pack::kCompressorName, dll.Size());
    const uint64_t compressorEnd = out.Written();
    // The block stream's header holds the expanded size; a file that changes
    // its size meanwhile is refused by WriteEntries before it would matter.
    pack::BlockStreamOptions blocks;
    blocks.level = BlockLevel(o.level);
    pack::BlockStreamSink stream(out, ExpandedBytes(plan), blocks);
    WriteEntries(plan.inputs, stream, nullptr, report);
    stream.Finish();
    game.streamBytes = out.Written() - compressorEnd;
    // An integrity record follows a terminator, also behind a stream, whose
    // decompressor ignores what comes after the stream's end.
    if (o.checksum) pack::WriteTerminator(out);
    return compressorEnd;
}

// The seal goes between the pack's terminator and its record, inside the
// bytes the record covers.
void WriteSeal(OutputFile& out) {
    uint8_t bytes[pack::kSealedGap];
    pack::StoreSeal(bytes);
    out.Write(bytes, sizeof bytes);
}

// The integrity record of the pack just written, read back from the file
// being written (the staging file, not the old game under the output's name).
void WriteIntegrityRecord(uint64_t packOffset, uint64_t compressorEnd, OutputFile& out) {
    InputFile written(out.Path(), true);
    const pack::IntegrityRecord record = ComputeIntegrityRecord(written, packOffset, out.Written(), compressorEnd);
    uint8_t bytes[pack::kIntegrityRecordSize];
    pack::StoreIntegrityRecord(bytes, record);
    out.Write(bytes, sizeof bytes);
}

// Writes the whole game into the staging file.
WrittenGame WriteStagedGame(const BuildOptions& o, const BuildPlan& plan, const std::vector<uint8_t>& launcher,
                            OutputFile& out, EntryReport& report) {
    WrittenGame game;
    out.Write(launcher.data(), launcher.size());
    const uint64_t packOffset = launcher.size();
    const uint64_t compressorEnd = WritePack(o, plan, out, report, game);
    if (o.sealed) WriteSeal(out);
    if (o.checksum) WriteIntegrityRecord(packOffset, compressorEnd, out);
    if (!o.external) pack::WriteTrailer(out, o.coreValue, o.mode, static_cast<uint32_t>(packOffset));
    game.gameBytes = out.Written();
    if (game.gameBytes > kLargestGame) {
        throw Refusal({"the compressed game is " + std::to_string(game.gameBytes) +
                       " bytes: the launcher runs games of at most " + std::to_string(kLargestGame) +
                       " bytes (its offsets are 32-bit); leave large media out of the pack"});
    }
    return game;
}

// The room the game takes on the disk: exact for a plain pack; for a
// compressed one, what it takes before its stream, the least it can need.
struct RoomNeeded {
    uint64_t bytes = 0;
    bool exact = true;
};

RoomNeeded RoomFor(const BuildOptions& o, const BuildPlan& plan, uint64_t launcherBytes) {
    RoomNeeded room;
    const uint64_t ends = (o.checksum ? pack::kIntegrityRecordSize : 0) + (o.external ? 0 : pack::kTrailerSize);
    if (o.compress.empty()) {
        room.bytes = launcherBytes + ExpandedBytes(plan) + ends;
        return room;
    }
    room.exact = false;
    room.bytes = launcherBytes + 8 + std::strlen(pack::kCompressorName) + InputFile(o.compress).Size() + ends;
    return room;
}

std::string FolderOf(const std::string& output) {
    const std::string folder = fs::u8path(output).parent_path().u8string();
    return folder.empty() ? "." : folder;
}

const char kMakeRoom[] = "free some space, or give -o a path on another disk";

// Before a single byte is written: a game that cannot fit is not begun.
void CheckRoom(const std::string& output, const RoomNeeded& need, uint64_t free) {
    if (need.bytes <= free) return;
    throw FileError("there is no room for the game on the disk of " + Quote(FolderOf(output)) + ": it needs " +
                        (need.exact ? "" : "at least ") + SizeText(need.bytes) + ", and " + SizeText(free) +
                        " are free; " + kMakeRoom,
                    FileFault::NoRoom);
}

// The answers to a folder that cannot take the game, and to a disk that
// filled up while it was written, in the game maker's terms.
[[noreturn]] void RethrowForFolder(const FileError& e, const std::string& output) {
    if (e.fault == FileFault::Denied) {
        throw FileError(FolderNotWritableText(output, e.reason), e.fault, e.reason);
    }
    throw e;
}

[[noreturn]] void RethrowForRoom(const FileError& e, const RoomNeeded& need, bool freeKnown, uint64_t free,
                                 uint64_t written) {
    if (e.fault != FileFault::NoRoom) throw e;
    const std::string needs = need.exact ? SizeText(need.bytes) : "more than the " + SizeText(written) + " written";
    const std::string had = freeKnown ? ", and " + SizeText(free) + " were free when the build began" : "";
    throw FileError(std::string(e.what()) + "; the game needs " + needs + had + ": " + kMakeRoom, e.fault, e.reason);
}

std::string WaitingText(const std::string& output) {
    std::string builds;
    for (const uint32_t pid : RunningBuildsOf(output))
        builds += (builds.empty() ? " (process " : ", ") + std::to_string(pid);
    if (!builds.empty()) builds += ")";
    return "another keshpack is building " + Quote(output) + builds + "; waiting for it to finish\n";
}

WrittenGame WriteGame(const BuildOptions& o, const BuildPlan& plan, std::ostream& listing, std::ostream& err) {
    RemoveAbandonedStaging(FolderOf(o.output));
    std::unique_ptr<OutputLock> lock;
    try {
        lock = std::make_unique<OutputLock>(o.output, [&] {
            if (!o.quiet) err << WaitingText(o.output) << std::flush;
        });
    } catch (const FileError& e) {
        RethrowForFolder(e, o.output);
    }
    const std::vector<uint8_t> launcher = GameLauncher(o);
    RoomNeeded need = RoomFor(o, plan, launcher.size());
    // An external pack's launcher is written beside it, on the same disk.
    if (!o.launcherCopy.empty()) need.bytes += BrandedLauncher(o).size();
    uint64_t free = 0;
    const bool freeKnown = FreeBytes(FolderOf(o.output), free);
    if (freeKnown) CheckRoom(o.output, need, free);
    std::unique_ptr<StagedOutput> staged;
    try {
        staged = std::make_unique<StagedOutput>(o.output, lock->Path());
    } catch (const FileError& e) {
        RethrowForFolder(e, o.output);
    }
    try {
        Progress progress(err, FilesBytes(plan), !o.quiet && IsTerminal(err));
        EntryReport report{progress, o.verbose ? &listing : nullptr};
        const WrittenGame game = WriteStagedGame(o, plan, launcher, staged->File(), report);
        staged->Commit();
        return game;
    } catch (const FileError& e) {
        RethrowForRoom(e, need, freeKnown, free, staged->File().Written());
    }
}

// The launcher of an external pack, written beside the pack as the game's
// executable, as the game is written: under its own lock and staging file.
// It comes after the pack: until then an older launcher beside the old pack
// still runs it.
void WriteLauncherCopy(const BuildOptions& o, std::ostream& err) {
    const std::string& output = o.launcherCopy;
    std::unique_ptr<OutputLock> lock;
    try {
        lock = std::make_unique<OutputLock>(output, [&] {
            if (!o.quiet) err << WaitingText(output) << std::flush;
        });
    } catch (const FileError& e) {
        RethrowForFolder(e, output);
    }
    const std::vector<uint8_t> launcher = BrandedLauncher(o);
    uint64_t free = 0;
    if (FreeBytes(FolderOf(output), free)) CheckRoom(output, {launcher.size(), true}, free);
    std::unique_ptr<StagedOutput> staged;
    try {
        staged = std::make_unique<StagedOutput>(output, lock->Path());
    } catch (const FileError& e) {
        RethrowForFolder(e, output);
    }
    staged->File().Write(launcher.data(), launcher.size());
    staged->Commit();
}

// Compression that saves too little costs every start more than it saves
// the download.
void WarnOfPoorCompression(const BuildPlan& plan, const WrittenGame& game, std::ostream& err) {
    const uint64_t expanded = ExpandedBytes(plan);
    if (game.streamBytes * 100 <= expanded * (100 - kWorthwhileSavingPercent)) return;
    const std::string cost =
        "; every player pays the decompression at each start of the game: build without --compress\n";
    if (game.streamBytes >= expanded) {
        err << "warning: --compress saved nothing: the entries' " << SizeText(expanded) << " take "
            << SizeText(game.streamBytes) << " compressed" << cost;
        return;
    }
    const uint64_t saved = expanded - game.streamBytes;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f", 100.0 * static_cast<double>(saved) / static_cast<double>(expanded));
    err << "warning: --compress saved only " << SizeText(saved) << " (" << percent << " %) of the entries' "
        << SizeText(expanded) << cost;
}

// "game.exe: 12 entries, 1.0 GiB of files in a 812.3 MiB game (79 %), compressed, mode 0 (run), code page
// 1252, 3.4 s"
std::string Summary(const BuildOptions& o, const BuildPlan& plan, const WrittenGame& game,
                    std::chrono::steady_clock::duration elapsed) {
    const uint64_t files = FilesBytes(plan);
    std::string line = Shown(o.output) + ": " + std::to_string(plan.inputs.size()) + " entries, " + SizeText(files) +
                       " of files in a " + SizeText(game.gameBytes) + (o.external ? " pack" : " game");
    if (!o.compress.empty()) {
        if (files != 0) line += " (" + std::to_string(game.gameBytes * 100 / files) + " %)";
        line += ", compressed";
    }
    line += o.external ? ", external pack file" : ", mode " + std::to_string(o.mode) + " (" + ModeName(o.mode) + ")";
    if (o.sealed) line += ", sealed";
    if (!o.launcherCopy.empty()) line += " beside the launcher " + Shown(o.launcherCopy);
    line += ", code page " + std::to_string(o.codePage) + ", " + SecondsText(elapsed);
    const std::string leftOut = LeftOutSummary(plan.leftOut);
    return line + (leftOut.empty() ? "" : "; " + leftOut) + "\n";
}

}  // namespace

int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    const BuildOptions o = ParseBuildOptions(args);
    // An external pack's launcher lies in the pack's folder: the name typed is the one to check.
    const bool packAlone = o.external && o.launcherCopy.empty();
    const std::string outputFault =
        OutputPathFault(o.launcherCopy.empty() ? o.output : o.launcherCopy, packAlone ? "MyGame.pck" : "MyGame.exe");
    if (!outputFault.empty()) throw Refusal({outputFault});
    const BuildPlan plan = PlanBuild(o);
    if (!o.quiet) PrintWarnings(plan.warnings, err);
    if (!plan.refusals.empty()) throw Refusal(plan.refusals);
    const WrittenGame game = WriteGame(o, plan, out, err);
    if (!o.launcherCopy.empty()) WriteLauncherCopy(o, err);
    if (o.quiet) return kExitOk;
    if (!o.compress.empty()) WarnOfPoorCompression(plan, game, err);
    out << Summary(o, plan, game, std::chrono::steady_clock::now() - start);
    return kExitOk;
}

}  // namespace kesh::keshpack
