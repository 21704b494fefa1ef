/*
 * Turns the build command's arguments into a BuildPlan: the options are parsed, each input becomes
 * an entry whose name is encoded in the players' code page, and the whole build is checked before
 * anything is written. Some faults throw UsageError or FileError at once. Others are gathered as
 * refusals, and notes as warnings, so that BuildCommand can print them all and then stop.
 * PlanBuild adds the image entry, then the operands, then the media folder, each through AddInput,
 * which keeps a set of lower-cased names to catch clashes.
 */
#include "tools/keshpack/build_plan.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "common/printable_text.h"
#include "tools/keshpack/command_parts.h"
#include "tools/keshpack/file_io.h"
#include "tools/keshpack/pack_view.h"
#include "tools/keshpack/pe_exports.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

// Measured when the plan is made; the build copies each file later and fails if its size no longer
// matches this one.
uint64_t SizeOf(const std::string& path) { return InputFile(path).Size(); }

// A name that cannot be encoded is refused and goes no further. Length and folder faults throw. A
// device name or an oversized file is refused, but the entry is still added, so later name clashes
// are still found.
void AddInput(BuildPlan& plan, std::set<std::string>& names, const std::string& name, const std::string& path,
              uint32_t codePage) {
    BuildInput input{name, "", path, SizeOf(path)};
    const std::string shown = "\"" + PrintableUtf8Text(name) + "\" (from " + Quote(path) + ")";
    if (!EncodeEntryName(name, codePage, input.stored)) {
        plan.refusals.push_back("the name " + shown + " cannot be written in code page " + std::to_string(codePage) +
                                ": rename the file to use only characters of that code page, or give the players' "
                                "code page with --codepage N");
        return;
    }
    // The limit applies to the encoded bytes, whose count may differ from that of the UTF-8 name.
    if (input.stored.empty() || input.stored.size() >= pack::kNameCapacity) {
        throw UsageError("entry name \"" + PrintableUtf8Text(name) + "\" must have 1 to 255 characters");
    }
    if (!pack::StaysInFolder(input.stored)) {
        throw UsageError("entry name \"" + PrintableUtf8Text(name) + "\" would leave the work folder");
    }
    if (pack::IsDeviceName(input.stored)) {
        plan.refusals.push_back("the name " + shown +
                                " is a Windows device name (con, nul, aux, prn, com1-9, lpt1-9): rename the file");
    }
    // Only a warning: the build goes on.
    if (NameTooLongForTemp(input.stored)) {
        plan.warnings.push_back("the name " + shown + " has " + std::to_string(input.stored.size()) +
                                " characters: below a player's temp folder such as " + kTypicalWorkFolder +
                                " its path passes " + std::to_string(kLongestPath) +
                                " characters and the launcher will not write it; shorten it");
    }
    if (input.size > kLargestGame) {
        plan.refusals.push_back("the file " + Quote(path) + " is " + std::to_string(input.size) +
                                " bytes: an entry holds at most " + std::to_string(kLargestGame) +
                                " bytes; split it or leave it out of the pack");
    }
    // Clashes are found on the lower-cased stored bytes, so "Title.png" and "title.png" are the
    // same entry and the second one throws.
    const std::string lower =
        pack::LowerCaseName(reinterpret_cast<const uint8_t*>(input.stored.data()), input.stored.size());
    if (!names.insert(lower).second) throw UsageError("two entries are named \"" + PrintableUtf8Text(name) + "\"");
    plan.inputs.push_back(std::move(input));
}

void AddMediaFolder(BuildPlan& plan, std::set<std::string>& names, const std::string& folder, uint32_t codePage) {
    // The error_code overloads keep the filesystem calls from throwing; each error is turned into
    // a FileError below.
    const fs::path root = fs::u8path(folder);
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        throw FileError("cannot read the folder " + Quote(folder) + ": " +
                        (error ? error.message() : std::string("it is not a folder")));
    }
    std::vector<fs::path> files;
    // The walk stops at its first error. Only regular files are kept; folders become no entries of
    // their own.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    if (error) throw FileError("cannot read the folder " + Quote(folder) + ": " + error.message());
    // Sorted so that the entry order does not depend on the order in which the system lists the
    // folder.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // The path below the folder, with backslashes, goes behind kMediaPrefix: music/a.ogg under
        // the folder becomes kMediaPrefix followed by music\a.ogg.
        std::string relative = file.lexically_relative(root).generic_u8string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        AddInput(plan, names, std::string(pack::kMediaPrefix) + relative, file.u8string(), codePage);
    }
}

// Returns the refusal text for an unusable decompressor, or an empty string when it is accepted.
std::string CheckDecompressor(const std::string& path) {
    InputFile file(path);
    std::vector<uint8_t> bytes;
    FileRange all(file, 0, file.Size());
    const std::string named = "the decompressor " + Quote(path);
    const std::string fix = ": give the compress.dll built with the launcher (build/win32/bin/compress.dll)";
    // Reading stops at kLargestCheckedEntry bytes; a larger file is refused as too large rather
    // than read whole.
    if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, bytes)) {
        return named + " is too large to be a decompressor library" + fix;
    }
    switch (CheckDecompressorBytes(bytes)) {
        case DecompressorFault::None: return "";
        case DecompressorFault::NotADll: return named + " is not a Windows DLL" + fix;
        case DecompressorFault::Not32Bit:
            return named + " is not a 32-bit x86 library; the launcher cannot load it" + fix;
        case DecompressorFault::AProgram: return named + " is a program, not a DLL" + fix;
        case DecompressorFault::NoExport: return named + " does not export \"" + pack::kCompressorExport + "\"" + fix;
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// The last 16 bytes of the launcher: a trailer there means it is a game already.
bool CarriesPack(const std::string& launcher) {
    InputFile file(launcher);
    uint8_t tail[pack::kTrailerSize];
    pack::Trailer trailer;
    return file.Size() >= sizeof tail && file.ReadAt(file.Size() - sizeof tail, tail, sizeof tail) == sizeof tail &&
           pack::ReadTrailer(tail, sizeof tail, trailer) != pack::Result::NotAPack;
}

// The whole game, counted before anything is written: what the launcher
// reads with its 32-bit sizes.
uint64_t PlannedPackBytes(const BuildPlan& plan) {
    // Each entry counts 8 bytes more than its stored name and data: a 9-byte name with 1000 bytes
    // of data adds 1017. With compression this is the size the pack expands to. The decompressor
    // and any integrity record are not counted.
    uint64_t total = pack::kTerminatorSize;
    for (const BuildInput& input : plan.inputs) total += 8 + input.stored.size() + input.size;
    return total;
}

bool SameFile(const std::string& a, const std::string& b) {
    // The error_code overload gives false instead of throwing, for example when the output does
    // not exist yet.
    std::error_code error;
    return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

}  // namespace

// A failure to read either the headers or the export names is NotADll, checked before machine,
// format, DLL flag and export, in that order. So a readable 32-bit program that has the export is
// AProgram.
DecompressorFault CheckDecompressorBytes(const std::vector<uint8_t>& bytes) {
    PeKind kind;
    std::set<std::string> exports;
    if (ReadPeKind(bytes.data(), bytes.size(), kind) != PeResult::Ok ||
        ReadExportNames(bytes.data(), bytes.size(), exports) != PeResult::Ok) {
        return DecompressorFault::NotADll;
    }
    if (kind.machine != kMachineI386 || kind.optionalMagic != kOptionalPe32) return DecompressorFault::Not32Bit;
    if (!(kind.characteristics & kCharacteristicDll)) return DecompressorFault::AProgram;
    if (!exports.count(pack::kCompressorExport)) return DecompressorFault::NoExport;
    return DecompressorFault::None;
}

BuildOptions ParseBuildOptions(const std::vector<std::string>& allArgs) {
    Branding branding;
    // Branding options are taken out first, so the rest are parsed against the fixed value and
    // flag lists below.
    const std::vector<std::string> args = TakeBrandingOptions(allArgs, branding);
    const Arguments a = ParseArguments(args,
                                       {"--launcher", "--image", "--output", "--mode", "--core-value", "--compress",
                                        "--media", "--codepage", "--level"},
                                       {"--external", "--no-checksum"});
    BuildOptions o;
    o.external = a.flags.count("--external") != 0;
    o.checksum = a.flags.count("--no-checksum") == 0;
    o.output = a.Need("--output");
    if (a.Has("--mode")) {
        const std::string m = a.Need("--mode");
        // "run" and "media" name two modes; anything else must be a number.
        o.mode = m == "run" ? pack::kModeRun : m == "media" ? pack::kModeMediaExport : ParseNumber(m, "mode");
    }
    o.coreValue = a.Has("--core-value") ? ParseNumber(a.Need("--core-value"), "core value") : 0;
    // An external pack has no trailer or launcher, so options that only feed them are refused
    // rather than ignored.
    if (o.external && (a.Has("--mode") || a.Has("--core-value") || a.Has("--launcher"))) {
        throw UsageError("--external writes no trailer: --launcher, --mode and --core-value do not apply");
    }
    if (o.external && branding.Any())
        throw UsageError("--external writes no launcher: --icon and --version do not apply");
    o.branding = branding;
    o.image = a.Need("--image");
    if (!o.external) o.launcher = a.Need("--launcher");
    // --compress is read before --level is checked, so the two may come in either order.
    if (a.Has("--compress")) o.compress = a.Need("--compress");
    if (a.Has("--level")) {
        if (o.compress.empty()) throw UsageError("--level sets the compression: give --compress COMPRESS.dll too");
        const uint32_t level = ParseNumber(a.Need("--level"), "level");
        if (level < 1 || level > 9) throw UsageError("--level must be 1 (fastest) to 9 (smallest, the default)");
        o.level = static_cast<int>(level);
    }
    if (a.Has("--media")) o.media = a.Need("--media");
    o.codePage = CodePageOption(a);
    o.files = a.operands;
    return o;
}

BuildPlan PlanBuild(const BuildOptions& o) {
    BuildPlan plan;
    std::set<std::string> names;
    // The image always comes first, under kImageEntryName, then the operands in the order given,
    // then the media folder.
    AddInput(plan, names, pack::kImageEntryName, o.image, o.codePage);
    for (const std::string& operand : o.files) {
        // Split at the first '=': "title.png=art/t.png" reads art/t.png as title.png, while a bare
        // art/t.png is named t.png. A path may hold '=', but a name given this way cannot.
        const size_t equals = operand.find('=');
        const std::string path = equals == std::string::npos ? operand : operand.substr(equals + 1);
        std::string name =
            equals == std::string::npos ? fs::u8path(operand).filename().u8string() : operand.substr(0, equals);
        AddInput(plan, names, name, path, o.codePage);
    }
    if (!o.media.empty()) AddMediaFolder(plan, names, o.media, o.codePage);
    // The check runs on the lower-cased names that AddInput kept.
    if (!o.compress.empty() && names.count(pack::kCompressorName)) {
        throw UsageError("a compressed pack carries \"compress.dll\" itself; do not add it as a file");
    }
    // Launcher and decompressor are empty when not given; empty paths are skipped below.
    std::vector<std::string> inputs = {o.launcher, o.compress};
    for (const BuildInput& input : plan.inputs) inputs.push_back(input.path);
    for (const std::string& input : inputs) {
        if (!input.empty() && SameFile(input, o.output)) {
            throw UsageError("the output " + Quote(o.output) + " is also an input; write the game elsewhere");
        }
    }

    // Decompressor faults and media mode with compression become refusals, reported together with
    // the others.
    if (!o.compress.empty()) {
        const std::string fault = CheckDecompressor(o.compress);
        if (!fault.empty()) plan.refusals.push_back(fault);
        if (o.mode == pack::kModeMediaExport) {
            plan.refusals.push_back(
                "--mode media with --compress makes a game that can only show \"Cannot Install Compressed Files\": "
                "leave out --compress for a media export");
        }
    }
    if (!o.external && CarriesPack(o.launcher)) {
        plan.refusals.push_back("the launcher " + Quote(o.launcher) +
                                " already carries a pack (it is a game): build from the plain launcher.exe");
    }
    // Counted with the launcher as it is on disk, before any branding, and without the integrity
    // record; WriteGame checks the size actually written once more.
    const uint64_t launcherBytes = o.external ? 0 : SizeOf(o.launcher);
    const uint64_t game = launcherBytes + PlannedPackBytes(plan) + (o.external ? 0 : pack::kTrailerSize);
    if (game > kLargestGame) {
        plan.refusals.push_back(std::string(o.compress.empty() ? "the game would be " : "the pack expands to ") +
                                std::to_string(game) + " bytes: the launcher runs games of at most " +
                                std::to_string(kLargestGame) +
                                " bytes (its offsets are 32-bit); leave large media out of the pack");
    }
    return plan;
}

}  // namespace kesh::keshpack
