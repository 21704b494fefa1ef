#include "tools/keshpack/commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/byte_cursor.h"
#include "common/printable_text.h"
#include "image/exe_image_fault_text.h"
#include "image/exe_image_format.h"
#include "image/link_library_list.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_stream_writer.h"
#include "tools/keshpack/branding.h"
#include "tools/keshpack/code_page.h"
#include "tools/keshpack/file_io.h"
#include "tools/keshpack/integrity.h"
#include "tools/keshpack/pack_view.h"
#include "tools/keshpack/pe_exports.h"
#include "tools/keshpack/signature_report.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

constexpr const char* kImageName = pack::kImageEntryName;

// Entries that verify and dump read whole (the program image, the libraries
// whose exports are checked) are bounded, so that memory stays small.
constexpr uint64_t kLargestCheckedEntry = uint64_t{24} << 20;

const char kExitCodes[] =
    "Exit codes: 0 fine; 1 problems found, a file that could not be read or written,\n"
    "or only part of the work done; 2 a wrong command line or a refused build.\n";

const char kBuildHelp[] =
    "keshpack build --launcher LAUNCHER.exe --image PROGRAM.dat --output GAME.exe\n"
    "               [--mode run|media|N] [--core-value N] [--compress COMPRESS.dll]\n"
    "               [--media DIR] [--external] [--codepage N] [--icon GAME.ico]\n"
    "               [--version NAME=VALUE]... [--no-checksum] [FILE | NAME=FILE]...\n"
    "    Appends a pack to a copy of the launcher: the program image as \"_virtual.dat\"\n"
    "    first, then each FILE under its file name (or NAME), then every file below DIR\n"
    "    as \"media\\...\". --compress packs the entries as one zlib stream behind the\n"
    "    given decompressor library (a 32-bit DLL exporting decompress_block).\n"
    "    --external writes the pack alone (no launcher, no trailer), to be placed\n"
    "    beside the launcher as GAME.pck. Names are stored in the players' ANSI code\n"
    "    page, --codepage N (default 1252); a name that it cannot hold is refused.\n"
    "    A build that would not run is refused (exit 2) with what to do; a name that\n"
    "    may be too long on some machines is a warning.\n"
    "    --icon puts the icon into the game executable (icon group 101); each --version\n"
    "    sets a detail the file manager shows: Comments, CompanyName, FileDescription,\n"
    "    FileVersion (1 to 4 numbers, as 1.2.0.0), InternalName, LegalCopyright,\n"
    "    LegalTrademarks, OriginalFilename, ProductName, ProductVersion.\n"
    "    The pack ends with an integrity record (CRC-32C of the pack as stored), by\n"
    "    which the launcher refuses a damaged download before anything runs;\n"
    "    --no-checksum leaves it out.\n";
const char kListHelp[] =
    "keshpack list FILE [--codepage N]\n"
    "    The trailer (core value, mode, pack offset) and every entry with its size;\n"
    "    names decoded from the code page N (default 1252).\n";
const char kExtractHelp[] =
    "keshpack extract FILE --to DIR [--codepage N]\n"
    "    Writes every entry into DIR, names decoded from the code page N (default\n"
    "    1252). Nothing is run. An entry that cannot be written is reported and the\n"
    "    others are still written (exit 1).\n";
const char kVerifyHelp[] =
    "keshpack verify FILE... [--codepage N]\n"
    "    Checks each pack and its program image, and the pack against its integrity\n"
    "    record; prints each problem, exits 1 if any.\n"
    "    Says whether the game is signed and whether the signature covers the pack.\n";
const char kDumpHelp[] =
    "keshpack dump FILE\n"
    "    The program image's header, library list, function table and references.\n";

const std::map<std::string, const char*> kCommandHelp = {
    {"build", kBuildHelp}, {"list", kListHelp}, {"extract", kExtractHelp}, {"verify", kVerifyHelp}, {"dump", kDumpHelp},
};

std::string GeneralHelp() {
    std::string text = "keshpack: builds and checks game executables (a launcher with a pack appended).\n\nusage:\n";
    for (const char* command : {"build", "list", "extract", "verify", "dump"}) text += kCommandHelp.at(command);
    text +=
        "  keshpack COMMAND --help shows one command.\n"
        "\n"
        "FILE is a game executable, an external pack file or a compressed pack; for verify\n"
        "and dump a file whose name ends in \".dat\" is read as a bare program image.\n";
    return text + kExitCodes;
}

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A build that would make a game that cannot run: every reason, each with
// what to do.
struct Refusal : std::runtime_error {
    explicit Refusal(std::vector<std::string> reasons) : std::runtime_error("build refused"), reasons(reasons) {}
    std::vector<std::string> reasons;
};

struct HelpShown {
    const char* text;
};

uint32_t ParseNumber(const std::string& text, const char* what) {
    if (text.empty() || text[0] == '-' || text[0] == '+') throw UsageError(std::string("bad ") + what + ": " + text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || value > 0xFFFFFFFFull) {
        throw UsageError(std::string("bad ") + what + ": \"" + PrintableUtf8Text(text) +
                         "\" (a number from 0 to 4294967295)");
    }
    return static_cast<uint32_t>(value);
}

std::string Hex(uint32_t value) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << value;
    return s.str();
}

std::string ModeName(uint32_t mode) { return mode == pack::kModeMediaExport ? "media export" : "run"; }

// Arguments after the command: options with values, and plain operands.
struct Arguments {
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
    std::vector<std::string> operands;

    std::string Need(const std::string& name) const {
        const auto it = options.find(name);
        if (it == options.end()) throw UsageError("missing " + name);
        return it->second;
    }
    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
    Arguments parsed;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") throw HelpShown{kCommandHelp.at(args[0])};
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (flags.count(a)) {
                parsed.flags.insert(a);
            } else if (valued.count(a)) {
                if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
                parsed.options[a] = args[++i];
            } else {
                throw UsageError("unknown option " + PrintableUtf8Text(a));
            }
        } else {
            parsed.operands.push_back(a);
        }
    }
    return parsed;
}

std::string OneOperand(const Arguments& a, const char* what) {
    if (a.operands.size() != 1) throw UsageError(std::string("expected one ") + what);
    return a.operands[0];
}

uint32_t CodePageOption(const Arguments& a) {
    const uint32_t codePage = a.Has("--codepage") ? ParseNumber(a.Need("--codepage"), "code page") : kDefaultCodePage;
    if (!IsCodePageKnown(codePage)) {
        throw UsageError("code page " + std::to_string(codePage) + " is not known on this system");
    }
    return codePage;
}

std::string Shown(const std::string& path) { return PrintableUtf8Text(path); }

// ---------------------------------------------------------------- build

struct BuildOptions {
    std::string launcher;  // empty for an external pack
    std::string image;
    std::string output;
    std::string compress;  // the decompressor library, empty when not compressed
    std::string media;     // a folder, or empty
    bool external = false;
    bool checksum = true;  // the integrity record
    uint32_t mode = pack::kModeRun;
    uint32_t coreValue = 0;
    uint32_t codePage = kDefaultCodePage;
    std::vector<std::string> files;  // FILE or NAME=FILE
    Branding branding;
};

BuildOptions ParseBuildOptions(const std::vector<std::string>& allArgs) {
    Branding branding;
    const std::vector<std::string> args = TakeBrandingOptions(allArgs, branding);
    const Arguments a = ParseArguments(
        args, {"--launcher", "--image", "--output", "--mode", "--core-value", "--compress", "--media", "--codepage"},
        {"--external", "--no-checksum"});
    BuildOptions o;
    o.external = a.flags.count("--external") != 0;
    o.checksum = a.flags.count("--no-checksum") == 0;
    o.output = a.Need("--output");
    if (a.Has("--mode")) {
        const std::string m = a.Need("--mode");
        o.mode = m == "run" ? pack::kModeRun : m == "media" ? pack::kModeMediaExport : ParseNumber(m, "mode");
    }
    o.coreValue = a.Has("--core-value") ? ParseNumber(a.Need("--core-value"), "core value") : 0;
    if (o.external && (a.Has("--mode") || a.Has("--core-value") || a.Has("--launcher"))) {
        throw UsageError("--external writes no trailer: --launcher, --mode and --core-value do not apply");
    }
    if (o.external && branding.Any())
        throw UsageError("--external writes no launcher: --icon and --version do not apply");
    o.branding = branding;
    o.image = a.Need("--image");
    if (!o.external) o.launcher = a.Need("--launcher");
    if (a.Has("--compress")) o.compress = a.Need("--compress");
    if (a.Has("--media")) o.media = a.Need("--media");
    o.codePage = CodePageOption(a);
    o.files = a.operands;
    return o;
}

// One file of the pack: its name as typed (UTF-8, "\" between folders), as
// stored (code page bytes), where it is read from and its size.
struct BuildInput {
    std::string name;
    std::string stored;
    std::string path;
    uint64_t size = 0;
};

struct BuildPlan {
    std::vector<BuildInput> inputs;
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
};

uint64_t SizeOf(const std::string& path) { return InputFile(path).Size(); }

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
    if (!names.insert(lower).second) throw UsageError("two entries are named \"" + PrintableUtf8Text(name) + "\"");
    plan.inputs.push_back(std::move(input));
}

void AddMediaFolder(BuildPlan& plan, std::set<std::string>& names, const std::string& folder, uint32_t codePage) {
    const fs::path root = fs::u8path(folder);
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        throw FileError("cannot read the folder " + Quote(folder) + ": " +
                        (error ? error.message() : std::string("it is not a folder")));
    }
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    if (error) throw FileError("cannot read the folder " + Quote(folder) + ": " + error.message());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string relative = file.lexically_relative(root).generic_u8string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        AddInput(plan, names, std::string(pack::kMediaPrefix) + relative, file.u8string(), codePage);
    }
}

std::string CheckDecompressor(const std::string& path) {
    InputFile file(path);
    std::vector<uint8_t> bytes;
    FileRange all(file, 0, file.Size());
    const std::string fix = ": give the compress.dll built with the launcher (build/win32/bin/compress.dll)";
    if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, bytes)) {
        return "the decompressor " + Quote(path) + " is too large to be a decompressor library" + fix;
    }
    PeKind kind;
    std::set<std::string> exports;
    if (ReadPeKind(bytes.data(), bytes.size(), kind) != PeResult::Ok ||
        ReadExportNames(bytes.data(), bytes.size(), exports) != PeResult::Ok) {
        return "the decompressor " + Quote(path) + " is not a Windows DLL" + fix;
    }
    if (kind.machine != kMachineI386 || kind.optionalMagic != kOptionalPe32) {
        return "the decompressor " + Quote(path) + " is not a 32-bit x86 library; the launcher cannot load it" + fix;
    }
    if (!(kind.characteristics & kCharacteristicDll)) {
        return "the decompressor " + Quote(path) + " is a program, not a DLL" + fix;
    }
    if (!exports.count(pack::kCompressorExport)) {
        return "the decompressor " + Quote(path) + " does not export \"" + pack::kCompressorExport + "\"" + fix;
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

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

BuildPlan PlanBuild(const BuildOptions& o) {
    BuildPlan plan;
    std::set<std::string> names;
    AddInput(plan, names, kImageName, o.image, o.codePage);
    for (const std::string& operand : o.files) {
        const size_t equals = operand.find('=');
        const std::string path = equals == std::string::npos ? operand : operand.substr(equals + 1);
        std::string name =
            equals == std::string::npos ? fs::u8path(operand).filename().u8string() : operand.substr(0, equals);
        AddInput(plan, names, name, path, o.codePage);
    }
    if (!o.media.empty()) AddMediaFolder(plan, names, o.media, o.codePage);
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
    pack::DeflateSink deflate(out);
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

int Build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const BuildOptions o = ParseBuildOptions(args);
    const BuildPlan plan = PlanBuild(o);
    for (const std::string& warning : plan.warnings) err << "warning: " << warning << "\n";
    if (!plan.refusals.empty()) throw Refusal(plan.refusals);
    WriteGame(o, plan);
    out << Shown(o.output) << ": " << plan.inputs.size() << " entries" << (o.compress.empty() ? "" : ", compressed")
        << (o.external ? ", external pack file" : ", mode " + std::to_string(o.mode) + " (" + ModeName(o.mode) + ")")
        << "\n";
    return kExitOk;
}

// ---------------------------------------------------------------- list, extract

std::string NoPackText(const std::string& path) {
    return Shown(path) +
           ": no pack: no trailer with the pack magic at its end and no pack entry at its start (a launcher "
           "without a game, or another file)";
}

void PrintPackHeader(const std::string& path, const PackView& view, std::ostream& out) {
    out << Shown(path) << ": ";
    if (view.appended) {
        out << "appended pack at offset " << view.trailer.packOffset << ", mode " << view.trailer.mode << " ("
            << ModeName(view.trailer.mode) << "), core value " << view.trailer.coreValue << " ("
            << Hex(view.trailer.coreValue) << ")\n";
    } else {
        out << "pack file without trailer (external pack)\n";
    }
    if (view.compressed) {
        out << "compressed: " << view.compressedBytes << " bytes of stream expand to " << view.expandedBytes
            << " bytes\n";
    }
    if (view.hasRecord) {
        out << "integrity record: CRC-32C " << Hex(view.record.packCrc) << "\n";
    } else {
        out << "integrity record: none (the launcher cannot tell a damaged copy)\n";
    }
}

int PrintProblems(const std::vector<std::string>& problems, std::ostream& err) {
    for (const std::string& p : problems) err << "problem: " << p << "\n";
    return problems.empty() ? kExitOk : kExitProblems;
}

void PrintWarnings(const std::vector<std::string>& warnings, std::ostream& err) {
    for (const std::string& w : warnings) err << "warning: " << w << "\n";
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {"--codepage"}, {});
    const std::string path = OneOperand(a, "file");
    const uint32_t codePage = CodePageOption(a);
    InputFile file(path);
    PackView view;
    ReadPackView(file, codePage, view);
    if (view.noPack) {
        err << NoPackText(path) << "\n";
        return kExitProblems;
    }
    PrintPackHeader(path, view, out);
    out << std::setw(12) << "size"
        << "  name\n";
    for (const PackEntry& entry : view.entries) {
        out << std::setw(12) << entry.size << "  " << DisplayName(entry.name, codePage) << "\n";
    }
    out << view.entries.size() << " entries\n";
    PrintWarnings(view.warnings, err);
    return PrintProblems(view.problems, err);
}

// The folder path of an entry below the target: one component per name part.
bool TargetPath(const fs::path& folder, const std::string& decoded, fs::path& target) {
    target = folder;
    std::string part;
    for (const char c : decoded + "\\") {
        if (c == '\\' || c == '/') {
            if (!part.empty()) target /= fs::u8path(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return target != folder;
}

// Writes one entry; its problem in words, or empty.
// direct is the pack file when the entry's data lies in it as it is (not
// compressed): the system then copies the data.
std::string ExtractEntry(const fs::path& folder, const PackEntry& entry, uint32_t codePage, pack::ByteSource& data,
                         InputFile* direct) {
    const std::string label = "entry \"" + DisplayName(entry.name, codePage) + "\" not written: ";
    const std::string name = pack::NameUpToZero(reinterpret_cast<const uint8_t*>(entry.name.data()), entry.name.size());
    if (!pack::StaysInFolder(name)) return label + "its name leaves the folder";
    if (pack::IsDeviceName(name)) return label + "its name is a Windows device";
    std::string decoded;
    if (!DecodeFromCodePage(name, codePage, decoded)) {
        return label + "its name is not text in code page " + std::to_string(codePage) + "; try --codepage N";
    }
    // What is written is the decoded name: in some code pages (EBCDIC's, for
    // one) bytes that are harmless as they are stored read as "..\".
    if (!pack::StaysInFolder(decoded)) {
        return label + "its name leaves the folder when read in code page " + std::to_string(codePage);
    }
    if (pack::IsDeviceName(decoded)) {
        return label + "its name is a Windows device when read in code page " + std::to_string(codePage);
    }
    fs::path target;
    if (!TargetPath(folder, decoded, target)) return label + "its name is empty";
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return label + "cannot create the folder " + Quote(target.parent_path().u8string()) + ": " + error.message();
    const std::string targetPath = target.u8string();
    try {
        OutputFile file(targetPath);
        const bool copied = direct != nullptr ? CopyFileBytes(*direct, entry.dataOffset, entry.size, file)
                                              : CopyBytes(data, file, entry.size);
        if (!copied) {
            file.Close();
            RemoveFileQuietly(targetPath);
            return label + "its data is cut short";
        }
        file.Close();
    } catch (const FileError& e) {
        RemoveFileQuietly(targetPath);
        return label + e.what();
    }
    return "";
}

int Extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {"--to", "--codepage"}, {});
    const std::string path = OneOperand(a, "file");
    const fs::path folder = fs::u8path(a.Need("--to"));
    const uint32_t codePage = CodePageOption(a);
    InputFile file(path);
    PackView view;
    ReadPackView(file, codePage, view);
    if (view.noPack) {
        err << NoPackText(path) << "\n";
        return kExitProblems;
    }
    std::vector<std::string> problems = view.problems;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw FileError("cannot create the folder " + Quote(folder.u8string()) + ": " + error.message());
    size_t written = 0;
    ForEachEntryData(file, view, [&](size_t index, pack::ByteSource& data) {
        const bool inFile = !view.compressed || index == 0;
        const std::string problem = ExtractEntry(folder, view.entries[index], codePage, data, inFile ? &file : nullptr);
        if (problem.empty()) {
            ++written;
        } else {
            problems.push_back(problem);
        }
    });
    out << written << " entries written to " << Shown(folder.u8string()) << "\n";
    PrintWarnings(view.warnings, err);
    return PrintProblems(problems, err);
}

// ---------------------------------------------------------------- verify, dump

bool IsBareImage(const std::string& path) {
    const std::string ext = fs::u8path(path).extension().u8string();
    return pack::NameEqualsNoCase(ext, ".dat");
}

// Reads the entries that pick chooses, whole and one at a time, and hands
// each to use; an entry too large to check is handed over empty.
void ReadChosenEntries(InputFile& file, const PackView& view, const std::function<bool(size_t)>& pick,
                       const std::function<void(size_t, const std::vector<uint8_t>&, bool whole)>& use) {
    ForEachEntryData(file, view, [&](size_t index, pack::ByteSource& data) {
        if (!pick(index)) return;
        std::vector<uint8_t> bytes;
        const bool whole = ReadWhole(data, view.entries[index].size, kLargestCheckedEntry, bytes);
        use(index, bytes, whole);
    });
}

// The image of FILE, from the pack or the bare file; false (with a problem) when absent.
bool FindImage(const std::string& path, uint32_t codePage, InputFile& file, PackView& view, std::vector<uint8_t>& image,
               std::vector<std::string>& problems) {
    if (IsBareImage(path)) {
        FileRange all(file, 0, file.Size());
        if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, image)) {
            problems.push_back("the program image is too large to check here (" + std::to_string(file.Size()) +
                               " bytes)");
            return false;
        }
        return true;
    }
    ReadPackView(file, codePage, view);
    if (view.noPack) {
        problems.push_back("no pack: no trailer with the pack magic at its end and no pack entry at its start");
        return false;
    }
    problems = view.problems;
    const PackEntry* entry = FindEntry(view, kImageName);
    if (entry == nullptr) {
        problems.push_back("the pack has no \"_virtual.dat\": there is no program to run");
        return false;
    }
    const size_t first = view.compressed ? 1 : 0;
    if (view.entries.size() > first && &view.entries[first] != entry) {
        problems.push_back("\"_virtual.dat\" is not the first entry" +
                           std::string(view.compressed ? " after \"compress.dll\"" : ""));
    }
    const size_t wanted = static_cast<size_t>(entry - view.entries.data());
    bool found = false;
    ReadChosenEntries(
        file, view, [&](size_t index) { return index == wanted; },
        [&](size_t, const std::vector<uint8_t>& bytes, bool whole) {
            found = whole;
            image = bytes;
        });
    if (!found) {
        problems.push_back("the program image could not be read whole (" + std::to_string(entry->size) +
                           " bytes; too large to check here, or cut short)");
    }
    return found;
}

// slot -> the first library linked in it.
std::map<uint32_t, std::string> SlotNames(const image::ExeImage& image) {
    std::map<uint32_t, std::string> slots;
    for (const auto& library : image::LinkedLibraries(image.libraries)) {
        if (library.slot <= image::kLastSlotId) slots.emplace(library.slot, library.name);
    }
    return slots;
}

void CheckExports(InputFile& file, const image::ExeImage& image, const PackView& view,
                  std::vector<std::string>& problems, std::ostream& out) {
    const std::map<uint32_t, std::string> slots = SlotNames(image);
    // library -> the functions it must export, in image order
    std::map<std::string, std::vector<size_t>> needed;
    std::map<size_t, std::string> entryLibrary;
    std::set<std::string> notCarried;
    for (size_t i = 0; i < image.functions.size(); ++i) {
        const auto slot = slots.find(image.functions[i].slot);
        if (slot == slots.end() || pack::NameEqualsNoCase(slot->second, image::kExeLibraryName)) continue;
        const PackEntry* entry = FindEntry(view, slot->second);
        if (entry == nullptr) {
            notCarried.insert(slot->second);
            continue;
        }
        needed[slot->second].push_back(i);
        entryLibrary[static_cast<size_t>(entry - view.entries.data())] = slot->second;
    }
    std::vector<std::pair<size_t, std::string>> found;  // (function, problem) in function order
    ReadChosenEntries(
        file, view, [&](size_t index) { return entryLibrary.count(index) != 0; },
        [&](size_t index, const std::vector<uint8_t>& bytes, bool whole) {
            const std::string& library = entryLibrary[index];
            const std::vector<size_t>& functions = needed[library];
            std::set<std::string> names;
            if (!whole) {
                found.push_back({functions.front(),
                                 "library \"" + PrintableText(library) + "\" in the pack is too large to check here"});
                return;
            }
            if (ReadExportNames(bytes.data(), bytes.size(), names) != PeResult::Ok) {
                found.push_back({functions.front(),
                                 "library \"" + PrintableText(library) + "\" in the pack is not a readable DLL"});
                return;
            }
            for (const size_t i : functions) {
                if (names.count(image.functions[i].name)) continue;
                found.push_back({i, "function " + std::to_string(i) + " \"" + PrintableText(image.functions[i].name) +
                                        "\" is not exported by \"" + PrintableText(library) + "\" (slot " +
                                        std::to_string(image.functions[i].slot) + "): linking will fail"});
            }
        });
    std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& f : found) problems.push_back(f.second);
    for (const std::string& library : notCarried) {
        out << "note: \"" << PrintableText(library)
            << "\" is not carried in the pack; its functions were not checked\n";
    }
}

// The decompressor that a compressed pack carries must be one the launcher can load and call.
void CheckCarriedDecompressor(InputFile& file, const PackView& view, std::vector<std::string>& problems) {
    if (!view.compressed) return;
    ReadChosenEntries(
        file, view, [](size_t index) { return index == 0; },
        [&](size_t, const std::vector<uint8_t>& bytes, bool whole) {
            PeKind kind;
            std::set<std::string> names;
            const bool usable = whole && ReadPeKind(bytes.data(), bytes.size(), kind) == PeResult::Ok &&
                                ReadExportNames(bytes.data(), bytes.size(), names) == PeResult::Ok &&
                                kind.machine == kMachineI386 && kind.optionalMagic == kOptionalPe32 &&
                                (kind.characteristics & kCharacteristicDll) && names.count(pack::kCompressorExport);
            if (!usable) {
                problems.push_back(std::string("\"compress.dll\" in the pack is not a 32-bit DLL that exports \"") +
                                   pack::kCompressorExport + "\": the game cannot expand its pack and runs nothing");
            }
        });
}

int VerifyOne(const std::string& path, uint32_t codePage, std::ostream& out, std::ostream& err) {
    InputFile file(path);
    PackView view;
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;
    if (FindImage(path, codePage, file, view, bytes, problems)) {
        image::ExeImage image;
        image::ParseReport report;
        if (image::ParseImage(bytes.data(), bytes.size(), image, &report) != image::ParseResult::Ok) {
            problems.push_back("program image: " + image::DescribeParseFailure(report));
        } else {
            for (const auto& fault : image::CheckImage(image)) {
                problems.push_back(std::string("program image: ") + image::DescribeFault(image, fault) +
                                   (image::RefusesLoad(fault.fault) ? " (the launcher refuses this image)" : ""));
            }
            if (report.trailingBytes != 0) {
                problems.push_back("program image: " + std::to_string(report.trailingBytes) +
                                   " bytes after its last field");
            }
            if (!IsBareImage(path)) CheckExports(file, image, view, problems, out);
        }
    }
    if (!IsBareImage(path)) CheckCarriedDecompressor(file, view, problems);
    if (!IsBareImage(path) && !view.noPack) {
        const std::vector<std::string> damage = CheckIntegrity(file, view);
        problems.insert(problems.end(), damage.begin(), damage.end());
        if (view.hasRecord && damage.empty()) out << Shown(path) << ": integrity record: the pack matches it\n";
        if (!view.hasRecord) out << Shown(path) << ": integrity record: none; a damaged copy would run\n";
    }
    if (!IsBareImage(path)) ReportSignature(path, out, problems);
    if (problems.empty())
        out << Shown(path) << ": no problems found\n";
    else
        err << Shown(path) << ": " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s") << "\n";
    PrintWarnings(view.warnings, err);
    return PrintProblems(problems, err);
}

// Several files in one run: each is reported under its own name.
int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {"--codepage"}, {});
    if (a.operands.empty()) throw UsageError("expected one file or more");
    const uint32_t codePage = CodePageOption(a);
    int result = kExitOk;
    for (const std::string& path : a.operands) {
        int one = kExitProblems;
        try {
            one = VerifyOne(path, codePage, out, err);
        } catch (const FileError& e) {
            err << Shown(path) << ": " << e.what() << "\n";
        }
        if (one != kExitOk) result = kExitProblems;
    }
    return result;
}

const char* TypeName(uint32_t type) {
    switch (type) {
        case image::kRefFunction: return "function address";
        case image::kRefString: return "dynamic string";
        case image::kRefCell: return "cell or variable";
        case image::kRefConstant: return "constant";
        case image::kRefCodeTarget: return "jump or call target";
        case image::kRefDataStatement: return "data statement";
        default: return "unknown";
    }
}

void DumpImage(const image::ExeImage& image, const PackView* view, std::ostream& out) {
    const std::string title(reinterpret_cast<const char*>(image.title.data()),
                            std::find(image.title.begin(), image.title.end(), 0) - image.title.begin());
    out << "display: mode " << image.displayMode << ", " << image.displayWidth << " x " << image.displayHeight << ", "
        << image.displayDepth << " bits\n"
        << "title: \"" << PrintableText(title) << "\"\n"
        << "code: " << image.code.size() << " bytes; references: " << image.references.size()
        << "; error texts: " << image.errorTexts.size() << "; dynamic strings: " << image.strings.size()
        << "; data statements: " << image.dataStatements.size() << "\n"
        << "variable space: " << image.variableSpaceSize << " bytes; data space: " << image.dataSpaceSize
        << " bytes; variable allocations: " << image.allocations.size()
        << "; structure patterns: " << image.structurePatterns.size() << " bytes\n";
    out << "libraries (" << image.libraries.size() << "):\n";
    for (size_t i = 0; i < image.libraries.size(); ++i) {
        const auto& library = image.libraries[i];
        out << "  " << std::setw(3) << i << "  slot " << std::setw(3) << library.slot << "  "
            << PrintableText(library.name);
        if (view && !pack::NameEqualsNoCase(library.name, image::kExeLibraryName)) {
            out << (FindEntry(*view, library.name) ? "  (in the pack)" : "  (not in the pack)");
        }
        out << "\n";
    }
    out << "functions (" << image.functions.size() << "):\n";
    for (size_t i = 0; i < image.functions.size(); ++i) {
        out << "  " << std::setw(3) << i << "  slot " << std::setw(3) << image.functions[i].slot << "  "
            << PrintableText(image.functions[i].name) << "\n";
    }
    std::map<uint32_t, size_t> byType;
    for (const auto& reference : image.references) ++byType[reference.type];
    out << "references by type:\n";
    for (const auto& [type, count] : byType) {
        out << "  type " << type << " (" << TypeName(type) << "): " << count << "\n";
    }
}

int Dump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string path = OneOperand(ParseArguments(args, {}, {}), "file");
    InputFile file(path);
    PackView view;
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;
    if (!FindImage(path, kDefaultCodePage, file, view, bytes, problems)) return PrintProblems(problems, err);
    image::ExeImage image;
    image::ParseReport report;
    if (image::ParseImage(bytes.data(), bytes.size(), image, &report) != image::ParseResult::Ok) {
        err << "problem: program image: " << image::DescribeParseFailure(report) << "\n";
        return kExitProblems;
    }
    DumpImage(image, IsBareImage(path) ? nullptr : &view, out);
    return kExitOk;
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        if (args.size() > 1 && kCommandHelp.count(args[1])) {
            out << kCommandHelp.at(args[1]) << kExitCodes;
        } else {
            out << GeneralHelp();
        }
        return kExitOk;
    }
    if (command == "build") {
        try {
            return Build(args, out, err);
        } catch (const BrandingError& e) {
            throw UsageError(e.what());
        }
    }
    if (command == "list") return List(args, out, err);
    if (command == "extract") return Extract(args, out, err);
    if (command == "verify") return Verify(args, out, err);
    if (command == "dump") return Dump(args, out, err);
    throw UsageError("unknown command \"" + PrintableUtf8Text(command) + "\"");
}

}  // namespace

int RunKeshpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << GeneralHelp();
        return kExitUsage;
    }
    try {
        return RunCommand(args, out, err);
    } catch (const HelpShown& help) {
        out << help.text << kExitCodes;
        return kExitOk;
    } catch (const UsageError& e) {
        err << "keshpack: " << e.what() << "\n(keshpack " << PrintableUtf8Text(args[0]) << " --help shows the usage)\n";
        return kExitUsage;
    } catch (const Refusal& refusal) {
        for (const std::string& reason : refusal.reasons) err << "keshpack: refused: " << reason << "\n";
        err << "keshpack: nothing was written\n";
        return kExitUsage;
    } catch (const FileError& e) {
        err << "keshpack: " << e.what() << "\n";
        return kExitProblems;
    } catch (const std::exception& e) {
        err << "keshpack: " << e.what() << "\n";
        return kExitProblems;
    }
}

}  // namespace kesh::keshpack
