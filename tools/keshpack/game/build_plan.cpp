/*
 * Turns build's arguments into BuildOptions, then into a BuildPlan: the files the pack will hold,
 * with their code-page names and sizes, plus the warnings and refusals found before anything is
 * written. ParseBuildOptions rejects options that contradict each other by throwing UsageError,
 * and it takes the kit's launcher and decompressor from beside the tool when they are left out.
 * PlanBuild passes the image, each file operand and each media folder through AddInput, which
 * shares one case-folded name map, so a duplicate name stops the build at once. Outputs are then
 * checked against inputs, and the decompressor, program image, launcher and total size are checked
 * last. Refusals are collected rather than thrown, so one run reports them all together.
 */
#include "tools/keshpack/game/build_plan.h"

#include <algorithm>
#include <string_view>
#include <filesystem>
#include <map>
#include <set>

#include "common/ascii_case.h"
#include "common/printable_text.h"
#include "pack/block_stream_format.h"
#include "pack/signed_image.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/checks/entry_name_rules.h"
#include "tools/keshpack/checks/installer_detection.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/checks/launcher_check.h"
#include "tools/keshpack/game/media_walk.h"
#include "tools/keshpack/game/pack_view.h"
#include "tools/keshpack/pe/pe_exports.h"
#include "tools/keshpack/checks/program_image_check.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

// Opens the file just to read its size.
uint64_t SizeOf(const std::string& path) { return InputFile(path).Size(); }

// Stored names without case, each with its name as typed and where it came
// from: Windows takes two names that differ only in case for one file.
using EntryNames = std::map<std::string, std::pair<std::string, std::string>>;

// The form in which an entry shows in messages: its name as printable UTF-8 and the path it came
// from.
std::string Source(const std::string& name, const std::string& path) {
    return "\"" + PrintableUtf8Text(name) + "\" (from " + Quote(path) + ")";
}

// Checks a name in order. A file-system fault, a name that cannot be encoded, an empty name, a
// name that is too long, or one that leaves the folder is refused and stops there. A device name,
// a name too long for the temp folder, or a file that is too large is reported, and the entry is
// still registered, so duplicates are caught too.
void AddInput(BuildPlan& plan, EntryNames& names, const std::string& name, const std::string& path, uint32_t codePage) {
    BuildInput input{name, "", path, SizeOf(path)};
    const std::string shown = Source(name, path);
    const std::string fault = FileSystemNameFault(name);
    if (!fault.empty()) {
        plan.refusals.push_back("the name " + shown + " " + fault + ": rename the file, or give another NAME=FILE");
        return;
    }
    // The stored name is the operand's name in the players' code page, and every later check
    // measures that stored form.
    if (!EncodeEntryName(name, codePage, input.stored)) {
        plan.refusals.push_back("the name " + shown + " cannot be written in code page " + std::to_string(codePage) +
                                ": rename the file to use only characters of that code page, or give the players' "
                                "code page with --codepage N");
        return;
    }
    if (input.stored.empty()) {
        plan.refusals.push_back("an empty name " + shown + ": give the name the file goes in under, NAME=FILE");
        return;
    }
    // For example, a stored name of kNameCapacity bytes or more is refused, and the message gives
    // kNameCapacity - 1 as the longest allowed.
    if (input.stored.size() >= pack::kNameCapacity) {
        const std::string limit = std::to_string(pack::kNameCapacity - 1);
        plan.refusals.push_back("the name " + shown + " has " + std::to_string(input.stored.size()) +
                                " characters in code page " + std::to_string(codePage) +
                                ": an entry's name, its folders included, holds at most " + limit +
                                "; rename the file or its folders, or give a shorter NAME=FILE");
        return;
    }
    // A refusal, with a return: a name that would leave the work folder is registered under no
    // key.
    if (!pack::StaysInFolder(input.stored)) {
        plan.refusals.push_back("the name " + shown +
                                " would leave the work folder (a \"..\" part, or a leading \"\\\"): the launcher "
                                "will not write it; give a NAME below the game's folder");
        return;
    }
    // No return follows: the name is still added, so a second file with the same name is reported
    // as a duplicate as well.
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
    // Measured on the file as it is now; PlannedPackBytes adds this same size to the game's total.
    if (input.size > kLargestGame) {
        plan.refusals.push_back("the file " + Quote(path) + " is " + std::to_string(input.size) +
                                " bytes: an entry holds at most " + std::to_string(kLargestGame) +
                                " bytes; split it or leave it out of the pack");
    }
    // The key is the stored bytes lower-cased, so for example "Data.txt" and "DATA.TXT" both
    // lower-case to one key and collide.
    const std::string lower =
        pack::LowerCaseName(reinterpret_cast<const uint8_t*>(input.stored.data()), input.stored.size());
    const auto [first, added] = names.emplace(lower, std::make_pair(name, shown));
    if (!added) {
        // The case sentence is left out when the same name was typed twice.
        const std::string why =
            first->second.first == name ? "" : ": Windows takes names that differ only in case for one";
        // A duplicate throws, unlike the other faults, and stops the whole plan at once.
        throw UsageError("two entries are named " + first->second.second + " and " + shown + why +
                         "; rename one of the files, or leave one out (--exclude for a media file)");
    }
    // Also added when a device name or an oversized file was refused, so the plan's totals still
    // count it.
    plan.inputs.push_back(std::move(input));
}

// A file named on the command line: a folder there is a slip for --media.
void AddFileOperand(BuildPlan& plan, EntryNames& names, const std::string& name, const std::string& path,
                    uint32_t codePage) {
    std::error_code error;
    // With the error_code overload, a path whose status cannot be read simply tests as not a
    // folder and goes on to AddInput.
    if (fs::is_directory(fs::u8path(path), error)) {
        const std::string fix = "give --media " + Quote(path);
        throw FileError("the file " + Quote(path) + " is a folder: to put the files of a folder in the pack, " + fix);
    }
    AddInput(plan, names, name, path, codePage);
}

// Refuses a file given as --media, and any path that is not a readable folder. It then adds each
// kept file under the media prefix and warns about links and other items it skips.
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
        // The filter runs before the kind is looked at, so an excluded broken link gives no
        // warning.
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
        // Media folders are stored with "\", so for example "sounds/a.wav" becomes the media
        // prefix followed by "sounds\a.wav".
        std::string name = item.relative;
        std::replace(name.begin(), name.end(), '/', '\\');
        AddInput(plan, names, std::string(pack::kMediaPrefix) + name, item.path, codePage);
    }
}

// Reads the whole library, up to kLargestCheckedEntry, and returns a message for its fault, or an
// empty string when it has none.
std::string CheckDecompressor(const std::string& path) {
    InputFile file(path);
    std::vector<uint8_t> bytes;
    FileRange all(file, 0, file.Size());
    const std::string named = "the decompressor " + Quote(path);
    const std::string fix =
        ": give the compress.dll of the kit, which lies beside keshpack (--compress alone takes it)";
    if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, bytes)) {
        return named + " is too large to be a decompressor library" + fix;
    }
    // The block decoder export is always required here: a decompressor that build takes must also
    // expand block streams.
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
    // Also empty for any fault value the switch does not name.
    return "";
}

// Why the launcher file carries what a plain launcher does not: a pack (it
// is a game, signed or not) or a signature (which could not cover the pack
// appended to it); empty when it carries neither.
std::string LauncherCarries(const std::string& launcher) {
    // Returns a refusal when the launcher already carries a pack or a signature, and empty
    // otherwise. The pack case is tested first, so a signed game gets the pack message.
    InputFile file(launcher);
    const pack::SignedImage signedImage = pack::InspectSignedImage(
        file.Size(),
        [&](uint64_t offset, uint8_t* dest, size_t length) { return file.ReadAt(offset, dest, length) == length; });
    uint8_t tail[pack::kTrailerSize];
    pack::Trailer trailer;
    // Any result other than NotAPack counts, so a trailer that is damaged but recognised still
    // marks the file as a game.
    const bool trailerAtEnd = file.Size() >= sizeof tail &&
                              file.ReadAt(file.Size() - sizeof tail, tail, sizeof tail) == sizeof tail &&
                              pack::ReadTrailer(tail, sizeof tail, trailer) != pack::Result::NotAPack;
    const std::string named = "the launcher " + Quote(launcher);
    // A trailer before the certificate table is a signed game whose pack sits ahead of its
    // signature.
    if (trailerAtEnd || signedImage.trailerBeforeTable) {
        return named + " already carries a pack (it is a game" +
               (signedImage.hasCertificateTable ? ", and signed" : "") +
               "): build from the plain launcher.exe of the kit, which lies beside keshpack";
    }
    if (signedImage.hasCertificateTable) {
        return named +
               " is signed: its signature cannot cover the pack that build appends, and the game would fail "
               "Windows' check; build from the unsigned launcher.exe of the kit (beside keshpack) and sign the "
               "game after build";
    }
    return "";
}

// The whole game, counted before anything is written: what the launcher
// reads with its 32-bit sizes.
uint64_t PlannedPackBytes(const BuildPlan& plan) {
    // Each entry costs 8 bytes plus its stored name plus its data, and a terminator ends the pack.
    // For example, names of 9 and 12 bytes with data of 100 and 200 bytes give 337 plus
    // kTerminatorSize. The sizes are uncompressed, which is what the launcher expands to.
    uint64_t total = pack::kTerminatorSize;
    for (const BuildInput& input : plan.inputs) total += 8 + input.stored.size() + input.size;
    return total;
}

// The image must be one the launcher runs, checked as verify checks it; the
// libraries it lists that the pack does not carry are warned about.
void CheckImageFile(const std::string& path, BuildPlan& plan) {
    // An image too large to read is only warned about. Each problem found in a readable image
    // becomes a refusal, and its libraries are then checked against the planned inputs.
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
    // A library counts as carried when some input's stored name equals it, without case. This only
    // works once every file operand and media folder has been added.
    const auto carried = [&](const std::string& library) {
        for (const BuildInput& input : plan.inputs) {
            if (pack::NameEqualsNoCase(input.stored, library.c_str())) return true;
        }
        return false;
    };
    for (const std::string& library : LibrariesNotCarried(image, carried)) {
        if (IsCoreLibraryName(library)) {
            plan.refusals.push_back(CoreNotCarriedProblem(library));
        } else {
            plan.warnings.push_back(NotCarriedWarning(library));
        }
    }
}

// Windows would ask players for administrator rights to start the game,
// unless it carries a manifest that says what it needs.
void WarnOfInstallerDetection(const BuildOptions& o, BuildPlan& plan) {
    // Skipped with no launcher, which is the case of a lone external pack, and with --as-invoker,
    // whose manifest needs no administrator rights.
    if (o.launcher.empty() || o.branding.asInvoker) return;
    // The name players see is the launcher copy's when build writes one beside an external pack,
    // and otherwise the output's.
    const std::string exe = o.launcherCopy.empty() ? o.output : o.launcherCopy;
    const std::vector<std::string> triggers =
        InstallerDetectionTriggers(fs::u8path(exe).filename().u8string(), o.branding.version);
    if (!triggers.empty()) plan.warnings.push_back(InstallerDetectionWarning(triggers));
}

// The front of the game must be the launcher itself.
void CheckLauncherFile(const std::string& path, BuildPlan& plan) {
    // Three checks in order, each of which stops at a refusal: the header, then a pack or
    // signature already carried, then whether the branding can be rewritten.
    InputFile file(path);
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file.Size(), kLauncherHeaderBytes)));
    // Shrunk to what ReadAt returned, so a short read checks only the bytes actually read.
    head.resize(file.ReadAt(0, head.data(), head.size()));
    const std::string fault = LauncherFault(head.data(), head.size());
    if (!fault.empty()) {
        plan.refusals.push_back("the launcher " + Quote(path) + " " + fault +
                                ": give the launcher.exe of the kit, which lies beside keshpack");
        return;
    }
    const std::string carried = LauncherCarries(path);
    if (!carried.empty()) {
        plan.refusals.push_back(carried);
        return;
    }
    // Every game is named after its file in the launcher's resources; one
    // whose resources cannot be rewritten could only be copied as it is,
    // under the launcher's name.
    if (file.Size() > kLargestCheckedEntry) return;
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
    // The error_code overload returns false when a path does not exist, which is the usual state
    // of an output before the build.
    return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

// The argument typed right after a bare --compress, when it is not an option.
std::string AfterBareCompress(const std::vector<std::string>& args) {
    // Starts after args[0] and stops at "--". The next argument counts unless it starts with "-"
    // and has at least 2 characters. For example, {"build", "--compress", "my.dll"} gives
    // "my.dll", while "--compress --quiet" gives nothing.
    for (size_t i = 1; i + 1 < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--compress" && (args[i + 1].size() < 2 || args[i + 1][0] != '-')) return args[i + 1];
    }
    return "";
}

bool EndsWithNoCase(const std::string& text, const char* end) {
    const std::string_view tail(end);
    // Compares ASCII case only. For example, "GAME.EXE" ends with ".exe".
    return text.size() >= tail.size() &&
           EqualsIgnoringAsciiCase(std::string_view(text).substr(text.size() - tail.size()), tail);
}

// "build --version" alone, or before another option: the tool's version was
// meant, or a detail without its value.
void RefuseBareVersion(const std::vector<std::string>& args) {
    // Works on the raw arguments, before ParseCommandArguments could take the next option as the
    // value of --version. "--version NAME=VALUE" passes here and is handled as --detail.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] != "--version") continue;
        if (i + 1 == args.size() || args[i + 1].rfind("-", 0) == 0) {
            throw UsageError(
                "build --version needs NAME=VALUE, and is now spelt --detail NAME=VALUE; keshpack --version alone "
                "shows the tool's version");
        }
    }
}

// "--compress my.dll" named the decompressor before --compress became a
// flag: a decompressor typed right after it would now go into the pack as a
// file, and the kit's decompressor would compress it.
void RefuseOldCompressHabit(const std::string& typed) {
    if (typed.empty()) return;
    const size_t equals = typed.find('=');
    // A NAME=FILE operand is tested by its file part only.
    const std::string path = equals == std::string::npos ? typed : typed.substr(equals + 1);
    std::error_code error;
    // Only an existing file ending in .dll that passes the decompressor check (block export not
    // required) is refused. Any other DLL goes into the pack as an ordinary file.
    if (!EndsWithNoCase(path, ".dll") || !fs::is_regular_file(fs::u8path(path), error)) return;
    InputFile file(path);
    FileRange all(file, 0, file.Size());
    std::vector<uint8_t> bytes;
    if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, bytes) ||
        CheckDecompressorBytes(bytes, false) != DecompressorFault::None) {
        return;
    }
    throw UsageError(Quote(typed) +
                     " follows --compress and is a decompressor, but --compress takes no value: to compress with "
                     "it, write --compress=" +
                     Shown(path) + "; to carry it as a file, put it before --compress");
}

// A file of the kit beside keshpack, for an option left out; a usage error
// naming where it was looked for when it is not there.
std::string FromKit(const char* name, const std::string& option, const std::string& give) {
    // Returns the kit file's path beside the executable, or throws a usage error naming where it
    // looked and what to give instead.
    const std::string path = PathBesideExecutable(name);
    std::error_code error;
    if (!fs::is_regular_file(fs::u8path(path), error)) {
        throw UsageError("missing " + option + ": no " + name + " beside keshpack at " + Quote(path) + "; give " +
                         give);
    }
    return path;
}

// Windows starts a program only from a name that ends in .exe, and the
// launcher finds an external pack only as GAME.pck beside GAME.exe.
void WarnOfOutputName(const BuildOptions& o, std::vector<std::string>& notes) {
    // Adds notes rather than refusals: a wrongly named output is still built.
    const std::string name = fs::u8path(o.output).filename().u8string();
    if (!o.external && !EndsWithNoCase(name, ".exe")) {
        notes.push_back("the game is written as " + Quote(name) +
                        ", and Windows starts a program only from a name that ends in .exe: players would have to "
                        "rename it; name the output GAME.exe");
    }
    // An external output ending in .exe never reaches here with an empty launcherCopy, because
    // ParseBuildOptions moves it to launcherCopy and renames the output to .pck.
    if (o.external && o.launcherCopy.empty() && !EndsWithNoCase(name, ".pck")) {
        notes.push_back("the external pack is written as " + Quote(name) +
                        ", but the launcher looks for it as GAME.pck beside GAME.exe: name the output GAME.pck, or "
                        "GAME.exe to have build write the launcher beside it");
    }
}

}  // namespace

// The order of the tests decides which fault is reported. For example, a 64-bit DLL lacking the
// export is reported as Not32Bit. A failure of either PE reader is reported as NotADll.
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

// Maps --level 1 to 9 onto the block coder's levels: 1 to 7 are unchanged, 8 becomes 9, and 9
// becomes 10. Anything below 1 becomes 1, and anything above 9 becomes 10.
int BlockLevel(int level) {
    if (level >= 9) return 10;
    if (level == 8) return 9;
    return level < 1 ? 1 : level;
}

BuildOptions ParseBuildOptions(const std::vector<std::string>& args) {
    // Must run on the raw arguments before parsing, or a bare --version would swallow the next
    // option as its value.
    RefuseBareVersion(args);
    const Arguments a = ParseCommandArguments(args);
    BuildOptions o;
    o.external = a.Flag("--external");
    o.checksum = !a.Flag("--no-checksum");
    o.sealed = a.Flag("--sealed");
    // Conflicts between flags are refused as soon as the flags involved are read, before the
    // output and the kit files are looked up.
    if (o.sealed && !o.checksum) {
        throw UsageError("--sealed marks the game in its integrity record, which --no-checksum leaves out");
    }
    if (o.sealed && o.external) {
        throw UsageError("--sealed seals a game, which then ignores pack files beside it: seal the game, not a pack");
    }
    o.quiet = a.Flag("--quiet");
    o.verbose = a.Flag("--verbose");
    o.asInvoker = a.Flag("--as-invoker");
    o.output = a.Need("--output");
    // For example, with --external, "Game.exe" becomes launcherCopy and the pack is written as
    // "Game.pck". The last 4 characters are cut whatever their case.
    if (o.external && EndsWithNoCase(o.output, ".exe")) {
        // The launcher cuts the last 4 characters of its own path and adds ".pck".
        o.launcherCopy = o.output;
        o.output = o.output.substr(0, o.output.size() - 4) + ".pck";
    }
    std::vector<std::string> details = a.All("--detail");
    const std::vector<std::string> oldSpelling = a.All("--version");
    if (!oldSpelling.empty()) {
        o.notes.push_back(
            "build --version NAME=VALUE is now spelt --detail NAME=VALUE, so that it does not read like keshpack "
            "--version (the tool's version); the old spelling still works: write --detail");
        // The old spelling is still honoured: it is appended after the --detail values and a note
        // asks for the new one.
        details.insert(details.end(), oldSpelling.begin(), oldSpelling.end());
    }
    // The name the game is given in its resources is the file players start: the launcher copy
    // when there is one, and otherwise the output.
    const std::string shownFile = fs::u8path(o.launcherCopy.empty() ? o.output : o.launcherCopy).filename().u8string();
    Branding branding = BrandingFromOptions(a.Has("--icon") ? a.Need("--icon") : "", details, shownFile);
    branding.asInvoker = o.asInvoker;
    if (a.Has("--mode")) {
        const std::string m = a.Need("--mode");
        // "run" and "media" are names; anything else must parse as a number.
        o.mode = m == "run" ? pack::kModeRun : m == "media" ? pack::kModeMediaExport : ParseNumber(m, "mode");
    }
    o.coreValue = a.Has("--core-value") ? ParseNumber(a.Need("--core-value"), "core value") : 0;
    if (o.external && (a.Has("--mode") || a.Has("--core-value"))) {
        throw UsageError(
            "--external writes no trailer: --mode and --core-value do not apply (a game with an external pack "
            "runs in mode 0 with core value 0)");
    }
    // Every game's details name it after its file: what the game maker gave is what counts here.
    const bool launcherOptions = a.Has("--launcher") || a.Has("--icon") || !details.empty() || o.asInvoker;
    if (o.external && o.launcherCopy.empty() && launcherOptions) {
        throw UsageError(
            "--external with an output named GAME.pck writes the pack alone: --launcher, --icon, --detail and "
            "--as-invoker apply to the launcher, which build writes beside the pack when the output is named "
            "GAME.exe");
    }
    o.branding = branding;
    o.image = a.Need("--image");
    // The only case that needs no launcher is an external pack written alone, as GAME.pck.
    if (!o.external || !o.launcherCopy.empty()) {
        o.launcher = a.Has("--launcher") ? a.Need("--launcher")
                                         : FromKit(kKitLauncherName, "--launcher", "--launcher LAUNCHER.exe");
    }
    // A value given with --compress names the decompressor, and an empty value is refused. A bare
    // --compress takes the kit's compress.dll, once the old habit of typing the DLL after it has
    // been ruled out.
    if (a.Has("--compress")) {
        o.compress = a.Need("--compress");
        if (o.compress.empty()) {
            throw UsageError(
                "--compress= names no decompressor: give --compress=PATH.dll, or --compress alone for the "
                "compress.dll beside keshpack");
        }
    } else if (a.Flag("--compress")) {
        RefuseOldCompressHabit(AfterBareCompress(args));
        o.compress = FromKit(kKitCompressName, "--compress", "--compress=COMPRESS.dll");
    }
    o.media = a.All("--media");
    o.exclude = a.All("--exclude");
    if (o.media.empty() && !o.exclude.empty()) throw UsageError("--exclude leaves out media files: give --media DIR");
    if (a.Has("--level")) {
        // Checked after o.compress is settled, so either form of --compress allows --level.
        if (o.compress.empty()) throw UsageError("--level sets the compression: give --compress too");
        const uint32_t level = ParseNumber(a.Need("--level"), "level");
        if (level < 1 || level > 9) throw UsageError("--level must be 1 (fastest) to 9 (smallest, the default)");
        o.level = static_cast<int>(level);
    }
    o.codePage = CodePageOption(a);
    o.files = a.operands;
    // Notes about the output name travel in o.notes, and PlanBuild turns them into warnings.
    WarnOfOutputName(o, o.notes);
    return o;
}

BuildPlan PlanBuild(const BuildOptions& o) {
    BuildPlan plan;
    // Starts with the notes from parsing, so they show among the plan's warnings.
    plan.warnings = o.notes;
    EntryNames names;
    // Read now, so that a wrong icon stops the build before the output is touched.
    if (!o.branding.iconPath.empty()) ReadIcon(o.branding.iconPath);
    // The image is added first, under kImageEntryName, so a file operand or media file with that
    // name fails as a duplicate.
    AddInput(plan, names, pack::kImageEntryName, o.image, o.codePage);
    for (const std::string& operand : o.files) {
        const size_t equals = operand.find('=');
        const std::string path = equals == std::string::npos ? operand : operand.substr(equals + 1);
        // Without "=", only the file name is kept. For example, "art/logo.png" is stored as
        // "logo.png", and the "/" conversion applies only to a NAME typed before "=".
        std::string name =
            equals == std::string::npos ? fs::u8path(operand).filename().u8string() : operand.substr(0, equals);
        // Folders may be typed either way; the pack stores "\", as the launcher writes them.
        if (equals != std::string::npos) std::replace(name.begin(), name.end(), '/', '\\');
        AddFileOperand(plan, names, name, path, o.codePage);
    }
    MediaFilter filter(o.exclude);
    for (const std::string& folder : o.media) AddMediaFolder(plan, names, folder, filter, o.codePage);
    // The rules are read after all folders were walked, so each one's count covers every --media
    // folder.
    plan.leftOut = filter.Rules();
    for (const LeftOutFiles& rule : plan.leftOut) {
        if (!rule.systemFile && rule.files == 0) plan.warnings.push_back(rule.rule + " left out no file; check it");
    }
    // names holds the lower-cased stored names, so this finds compress.dll among the inputs only
    // if kCompressorName matches that form.
    if (!o.compress.empty() && names.count(pack::kCompressorName)) {
        throw UsageError("a compressed pack carries \"compress.dll\" itself; do not add it as a file");
    }
    // The launcher and decompressor are listed even when empty; the empty check below skips them.
    std::vector<std::string> inputs = {o.launcher, o.compress};
    for (const BuildInput& input : plan.inputs) inputs.push_back(input.path);
    // Both outputs are compared: the pack or game, and the launcher written beside an external
    // pack.
    for (const std::string& output : {o.output, o.launcherCopy}) {
        for (const std::string& input : inputs) {
            if (!input.empty() && !output.empty() && SameFile(input, output)) {
                throw UsageError("the output " + Quote(output) + " is also an input; write the game elsewhere");
            }
        }
    }

    if (!o.compress.empty()) {
        const std::string fault = CheckDecompressor(o.compress);
        if (!fault.empty()) plan.refusals.push_back(fault);
        // A media export with compression is refused here, together with any decompressor fault,
        // rather than thrown.
        if (o.mode == pack::kModeMediaExport) {
            plan.refusals.push_back(
                "--mode media with --compress makes a game that can only show \"Cannot Install Compressed Files\": "
                "leave out --compress for a media export");
        }
    }
    // Run after every input is added, so the image's libraries can be matched against everything
    // the pack will carry.
    CheckImageFile(o.image, plan);
    WarnOfInstallerDetection(o, plan);
    if (!o.launcher.empty()) CheckLauncherFile(o.launcher, plan);
    // An external pack file holds no launcher and no trailer, so only the pack's own bytes count
    // toward its size.
    const uint64_t launcherBytes = o.external ? 0 : SizeOf(o.launcher);
    // For example, a 300000-byte launcher and a pack of 1000000 bytes give 1300000 plus
    // kTrailerSize. That total is compared with kLargestGame, using uncompressed sizes even with
    // --compress.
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
