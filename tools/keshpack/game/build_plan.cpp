#include "tools/keshpack/game/build_plan.h"

#include <algorithm>
#include <string_view>
#include <filesystem>
#include <map>
#include <set>

#include "common/ascii_case.h"
#include "common/printable_text.h"
#include "pack/block_stream_format.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/checks/entry_name_rules.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/checks/launcher_check.h"
#include "tools/keshpack/game/media_walk.h"
#include "tools/keshpack/game/pack_view.h"
#include "tools/keshpack/pe/pe_exports.h"
#include "tools/keshpack/checks/program_image_check.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

uint64_t SizeOf(const std::string& path) { return InputFile(path).Size(); }

// Stored names without case, each with its name as typed and where it came
// from: Windows takes two names that differ only in case for one file.
using EntryNames = std::map<std::string, std::pair<std::string, std::string>>;

std::string Source(const std::string& name, const std::string& path) {
    return "\"" + PrintableUtf8Text(name) + "\" (from " + Quote(path) + ")";
}

void AddInput(BuildPlan& plan, EntryNames& names, const std::string& name, const std::string& path, uint32_t codePage) {
    BuildInput input{name, "", path, SizeOf(path)};
    const std::string shown = Source(name, path);
    const std::string fault = FileSystemNameFault(name);
    if (!fault.empty()) {
        plan.refusals.push_back("the name " + shown + " " + fault + ": rename the file, or give another NAME=FILE");
        return;
    }
    if (!EncodeEntryName(name, codePage, input.stored)) {
        plan.refusals.push_back("the name " + shown + " cannot be written in code page " + std::to_string(codePage) +
                                ": rename the file to use only characters of that code page, or give the players' "
                                "code page with --codepage N");
        return;
    }
    if (input.stored.empty() || input.stored.size() >= pack::kNameCapacity) {
        throw UsageError("entry name \"" + PrintableUtf8Text(name) + "\" must have 1 to 255 characters");
    }
    if (!pack::StaysInFolder(input.stored)) {
        plan.refusals.push_back("the name " + shown +
                                " would leave the work folder (a \"..\" part, or a leading \"\\\"): the launcher "
                                "will not write it; give a NAME below the game's folder");
        return;
    }
    if (pack::IsDeviceName(input.stored)) {
        plan.refusals.push_back("the name " + shown +
                                " is a Windows device name (con, nul, aux, prn, com1-9, lpt1-9): rename the file");
    }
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
    const std::string lower =
        pack::LowerCaseName(reinterpret_cast<const uint8_t*>(input.stored.data()), input.stored.size());
    const auto [first, added] = names.emplace(lower, std::make_pair(name, shown));
    if (!added) {
        const std::string why =
            first->second.first == name ? "" : ": Windows takes names that differ only in case for one";
        throw UsageError("two entries are named " + first->second.second + " and " + shown + why +
                         "; rename one of the files, or leave one out (--exclude for a media file)");
    }
    plan.inputs.push_back(std::move(input));
}

// A file named on the command line: a folder there is a slip for --media.
void AddFileOperand(BuildPlan& plan, EntryNames& names, const std::string& name, const std::string& path,
                    uint32_t codePage) {
    std::error_code error;
    if (fs::is_directory(fs::u8path(path), error)) {
        const std::string fix = "give --media " + Quote(path);
        throw FileError("the file " + Quote(path) + " is a folder: to put the files of a folder in the pack, " + fix);
    }
    AddInput(plan, names, name, path, codePage);
}

void AddMediaFolder(BuildPlan& plan, EntryNames& names, const std::string& folder, MediaFilter& filter,
                    uint32_t codePage) {
    const fs::path root = fs::u8path(folder);
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
        throw FileError("--media " + Quote(folder) +
                        " is a file, not a folder: give --media the folder that holds the media, or add the file "
                        "alone as FILE (or NAME=FILE)");
    }
    if (!fs::is_directory(root, error)) {
        throw FileError("cannot read the folder " + Quote(folder) + ": " +
                        (error ? error.message() : std::string("it is not a folder")) +
                        "; give --media an existing folder");
    }
    for (const MediaItem& item : WalkMediaFolder(folder)) {
        if (!filter.Keep(item.relative)) continue;
        const std::string shown = "the media file " + Quote(item.path);
        const std::string link = item.target.empty() ? "" : " (a link to " + Quote(item.target) + ")";
        switch (item.kind) {
            case MediaItem::Kind::File: break;
            case MediaItem::Kind::DanglingLink:
                plan.warnings.push_back(shown + " is a link " +
                                        (item.target.empty() ? "that leads nowhere"
                                                             : "to " + Quote(item.target) + ", which does not exist") +
                                        "; it is left out of the pack: restore what it leads to, or remove the link");
                continue;
            case MediaItem::Kind::Loop:
                plan.warnings.push_back(shown + link +
                                        " leads back to a folder that holds it; it is left out of the pack (followed, "
                                        "it would never end): remove the link, or --exclude it");
                continue;
            case MediaItem::Kind::Circle:
                plan.warnings.push_back(shown + link +
                                        " is one of links that lead to each other and never to a file; it is left out "
                                        "of the pack: remove the link");
                continue;
            case MediaItem::Kind::NotAFile:
                plan.warnings.push_back(shown + link + " is neither a file nor a folder; it is left out of the pack");
                continue;
        }
        std::string name = item.relative;
        std::replace(name.begin(), name.end(), '/', '\\');
        AddInput(plan, names, std::string(pack::kMediaPrefix) + name, item.path, codePage);
    }
}

std::string CheckDecompressor(const std::string& path) {
    InputFile file(path);
    std::vector<uint8_t> bytes;
    FileRange all(file, 0, file.Size());
    const std::string named = "the decompressor " + Quote(path);
    const std::string fix = ": give the compress.dll built with the launcher (build/win32/bin/compress.dll)";
    if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, bytes)) {
        return named + " is too large to be a decompressor library" + fix;
    }
    switch (CheckDecompressorBytes(bytes, true)) {
        case DecompressorFault::None: return "";
        case DecompressorFault::NotADll: return named + " is not a Windows DLL" + fix;
        case DecompressorFault::Not32Bit:
            return named + " is not a 32-bit x86 library; the launcher cannot load it" + fix;
        case DecompressorFault::AProgram: return named + " is a program, not a DLL" + fix;
        case DecompressorFault::NoExport: return named + " does not export \"" + pack::kCompressorExport + "\"" + fix;
        case DecompressorFault::NoBlockExport:
            return named + " does not export \"" + pack::kBlockDecoderExport +
                   "\", with which the launcher expands the compressed blocks" + fix;
    }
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
    uint64_t total = pack::kTerminatorSize;
    for (const BuildInput& input : plan.inputs) total += 8 + input.stored.size() + input.size;
    return total;
}

// The image must be one the launcher runs, checked as verify checks it; the
// libraries it lists that the pack does not carry are warned about.
void CheckImageFile(const std::string& path, BuildPlan& plan) {
    InputFile file(path);
    FileRange all(file, 0, file.Size());
    std::vector<uint8_t> bytes;
    if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, bytes)) {
        plan.warnings.push_back("the program image " + Quote(path) + " is too large to check here (" +
                                std::to_string(file.Size()) + " bytes)");
        return;
    }
    image::ExeImage image;
    bool parsed = false;
    for (const std::string& problem : CheckProgramImage(bytes, image, parsed)) {
        plan.refusals.push_back("--image " + Quote(path) + ": " + problem +
                                ": give the program image (.dat) that the compiler made for this game");
    }
    if (!parsed) return;
    const auto carried = [&](const std::string& library) {
        for (const BuildInput& input : plan.inputs) {
            if (pack::NameEqualsNoCase(input.stored, library.c_str())) return true;
        }
        return false;
    };
    for (const std::string& library : LibrariesNotCarried(image, carried)) {
        plan.warnings.push_back(NotCarriedWarning(library));
    }
}

// The front of the game must be the launcher itself.
void CheckLauncherFile(const std::string& path, BuildPlan& plan) {
    InputFile file(path);
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file.Size(), kLauncherHeaderBytes)));
    head.resize(file.ReadAt(0, head.data(), head.size()));
    const std::string fault = LauncherFault(head.data(), head.size());
    if (!fault.empty()) {
        plan.refusals.push_back("the launcher " + Quote(path) + " " + fault +
                                ": give the launcher.exe of the kit (build/win32/bin/launcher.exe)");
        return;
    }
    // Every game is named after its file in the launcher's resources; one
    // whose resources cannot be rewritten (signed, or carrying a pack) could
    // only be copied as it is, under the launcher's name.
    if (CarriesPack(path) || file.Size() > kLargestCheckedEntry) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
    bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
    const std::string brandingFault = BrandingFault(bytes);
    if (!brandingFault.empty()) {
        plan.refusals.push_back("the launcher " + Quote(path) + " cannot be named after the game: " + brandingFault +
                                " (a game is signed after build, never its launcher before)");
    }
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

// "--compress" with no library after it (at the end, before another
// option, or before an argument that is no .dll) gets an empty value, which
// stands for the compress.dll beside keshpack.
std::vector<std::string> MarkBareCompress(const std::vector<std::string>& args) {
    const auto namesDll = [](const std::string& a) {
        return a.size() >= 4 && EqualsIgnoringAsciiCase(std::string_view(a).substr(a.size() - 4), ".dll");
    };
    std::vector<std::string> marked;
    for (size_t i = 0; i < args.size(); ++i) {
        marked.push_back(args[i]);
        if (args[i] != "--compress") continue;
        if (i + 1 == args.size() || args[i + 1].rfind("-", 0) == 0 || !namesDll(args[i + 1])) {
            marked.emplace_back();
        } else {
            marked.push_back(args[++i]);
        }
    }
    return marked;
}

// A file of the kit beside keshpack, for an option left out; a usage error
// naming where it was looked for when it is not there.
std::string FromKit(const char* name, const std::string& option, const std::string& value) {
    const std::string path = PathBesideExecutable(name);
    std::error_code error;
    if (!fs::is_regular_file(fs::u8path(path), error)) {
        throw UsageError("missing " + option + ": no " + name + " beside keshpack at " + Quote(path) + "; give " +
                         option + " " + value);
    }
    return path;
}

}  // namespace

DecompressorFault CheckDecompressorBytes(const std::vector<uint8_t>& bytes, bool blockStream) {
    PeKind kind;
    std::set<std::string> exports;
    if (ReadPeKind(bytes.data(), bytes.size(), kind) != PeResult::Ok ||
        ReadExportNames(bytes.data(), bytes.size(), exports) != PeResult::Ok) {
        return DecompressorFault::NotADll;
    }
    if (kind.machine != kMachineI386 || kind.optionalMagic != kOptionalPe32) return DecompressorFault::Not32Bit;
    if (!(kind.characteristics & kCharacteristicDll)) return DecompressorFault::AProgram;
    if (!exports.count(pack::kCompressorExport)) return DecompressorFault::NoExport;
    if (blockStream && !exports.count(pack::kBlockDecoderExport)) return DecompressorFault::NoBlockExport;
    return DecompressorFault::None;
}

int BlockLevel(int level) {
    if (level >= 9) return 10;
    if (level == 8) return 9;
    return level < 1 ? 1 : level;
}

BuildOptions ParseBuildOptions(const std::vector<std::string>& allArgs) {
    const std::vector<std::string> args = MarkBareCompress(allArgs);
    const Arguments a = ParseArguments(args,
                                       {"--launcher", "--image", "--output", "--mode", "--core-value", "--compress",
                                        "--codepage", "--icon", "--level"},
                                       {"--external", "--no-checksum", "--sealed", "--quiet", "--verbose"},
                                       {"--media", "--exclude", "--version"});
    BuildOptions o;
    o.external = a.flags.count("--external") != 0;
    o.checksum = a.flags.count("--no-checksum") == 0;
    o.sealed = a.flags.count("--sealed") != 0;
    if (o.sealed && !o.checksum) {
        throw UsageError("--sealed marks the game in its integrity record, which --no-checksum leaves out");
    }
    if (o.sealed && o.external) {
        throw UsageError("--sealed seals a game, which then ignores pack files beside it: seal the game, not a pack");
    }
    o.quiet = QuietOption(a);
    o.verbose = a.flags.count("--verbose") != 0;
    o.output = a.Need("--output");
    const Branding branding = BrandingFromOptions(a.Has("--icon") ? a.Need("--icon") : "", a.All("--version"),
                                                  fs::u8path(o.output).filename().u8string());
    if (a.Has("--mode")) {
        const std::string m = a.Need("--mode");
        o.mode = m == "run" ? pack::kModeRun : m == "media" ? pack::kModeMediaExport : ParseNumber(m, "mode");
    }
    o.coreValue = a.Has("--core-value") ? ParseNumber(a.Need("--core-value"), "core value") : 0;
    if (o.external && (a.Has("--mode") || a.Has("--core-value") || a.Has("--launcher"))) {
        throw UsageError("--external writes no trailer: --launcher, --mode and --core-value do not apply");
    }
    if (o.external && (a.Has("--icon") || !a.All("--version").empty()))
        throw UsageError("--external writes no launcher: --icon and --version do not apply");
    o.branding = branding;
    o.image = a.Need("--image");
    if (!o.external) {
        o.launcher =
            a.Has("--launcher") ? a.Need("--launcher") : FromKit(kKitLauncherName, "--launcher", "LAUNCHER.exe");
    }
    if (a.Has("--compress")) o.compress = a.Need("--compress");
    if (a.Has("--compress") && o.compress.empty()) o.compress = FromKit(kKitCompressName, "--compress", "COMPRESS.dll");
    o.media = a.All("--media");
    o.exclude = a.All("--exclude");
    if (o.media.empty() && !o.exclude.empty()) throw UsageError("--exclude leaves out media files: give --media DIR");
    if (a.Has("--level")) {
        if (o.compress.empty()) throw UsageError("--level sets the compression: give --compress too");
        const uint32_t level = ParseNumber(a.Need("--level"), "level");
        if (level < 1 || level > 9) throw UsageError("--level must be 1 (fastest) to 9 (smallest, the default)");
        o.level = static_cast<int>(level);
    }
    o.codePage = CodePageOption(a);
    o.files = a.operands;
    return o;
}

BuildPlan PlanBuild(const BuildOptions& o) {
    BuildPlan plan;
    EntryNames names;
    // Read now, so that a wrong icon stops the build before the output is touched.
    if (!o.branding.iconPath.empty()) ReadIcon(o.branding.iconPath);
    AddInput(plan, names, pack::kImageEntryName, o.image, o.codePage);
    for (const std::string& operand : o.files) {
        const size_t equals = operand.find('=');
        const std::string path = equals == std::string::npos ? operand : operand.substr(equals + 1);
        std::string name =
            equals == std::string::npos ? fs::u8path(operand).filename().u8string() : operand.substr(0, equals);
        // Folders may be typed either way; the pack stores "\", as the launcher writes them.
        if (equals != std::string::npos) std::replace(name.begin(), name.end(), '/', '\\');
        AddFileOperand(plan, names, name, path, o.codePage);
    }
    MediaFilter filter(o.exclude);
    for (const std::string& folder : o.media) AddMediaFolder(plan, names, folder, filter, o.codePage);
    plan.leftOut = filter.Rules();
    for (const LeftOutFiles& rule : plan.leftOut) {
        if (!rule.systemFile && rule.files == 0) plan.warnings.push_back(rule.rule + " left out no file; check it");
    }
    if (!o.compress.empty() && names.count(pack::kCompressorName)) {
        throw UsageError("a compressed pack carries \"compress.dll\" itself; do not add it as a file");
    }
    std::vector<std::string> inputs = {o.launcher, o.compress};
    for (const BuildInput& input : plan.inputs) inputs.push_back(input.path);
    for (const std::string& input : inputs) {
        if (!input.empty() && SameFile(input, o.output)) {
            throw UsageError("the output " + Quote(o.output) + " is also an input; write the game elsewhere");
        }
    }

    if (!o.compress.empty()) {
        const std::string fault = CheckDecompressor(o.compress);
        if (!fault.empty()) plan.refusals.push_back(fault);
        if (o.mode == pack::kModeMediaExport) {
            plan.refusals.push_back(
                "--mode media with --compress makes a game that can only show \"Cannot Install Compressed Files\": "
                "leave out --compress for a media export");
        }
    }
    CheckImageFile(o.image, plan);
    if (!o.external) CheckLauncherFile(o.launcher, plan);
    if (!o.external && CarriesPack(o.launcher)) {
        plan.refusals.push_back("the launcher " + Quote(o.launcher) +
                                " already carries a pack (it is a game): build from the plain launcher.exe");
    }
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
