#include "tools/keshpack/commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/printable_text.h"
#include "image/exe_image_fault_text.h"
#include "image/exe_image_format.h"
#include "pack/pack_format.h"
#include "pack/pack_writer.h"
#include "tools/keshpack/branding.h"
#include "tools/keshpack/pack_view.h"
#include "tools/keshpack/pe_exports.h"
#include "tools/keshpack/signature_report.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

constexpr char kImageName[] = "_virtual.dat";

const char kHelp[] =
    "keshpack: builds and checks game executables (a launcher with a pack appended).\n"
    "\n"
    "usage:\n"
    "  keshpack build --launcher LAUNCHER.exe --image PROGRAM.dat --output GAME.exe\n"
    "                 [--mode run|media|N] [--core-value N] [--compress COMPRESS.dll]\n"
    "                 [--media DIR] [--external] [--icon GAME.ico] [--version NAME=VALUE]...\n"
    "                 [FILE | NAME=FILE]...\n"
    "      Appends a pack to a copy of the launcher: the program image as \"_virtual.dat\"\n"
    "      first, then each FILE under its file name (or NAME), then every file below DIR\n"
    "      as \"media\\...\". --compress packs the entries as one zlib stream behind the\n"
    "      given decompressor library. --external writes the pack alone (no launcher,\n"
    "      no trailer), to be placed beside the launcher as GAME.pck.\n"
    "      --icon puts the icon into the game executable (icon group 101); each --version\n"
    "      sets a detail the file manager shows: Comments, CompanyName, FileDescription,\n"
    "      FileVersion (1 to 4 numbers, as 1.2.0.0), InternalName, LegalCopyright,\n"
    "      LegalTrademarks, OriginalFilename, ProductName, ProductVersion.\n"
    "  keshpack list FILE\n"
    "      The trailer (core value, mode, pack offset) and every entry with its size.\n"
    "  keshpack extract FILE --to DIR\n"
    "      Writes every entry into DIR. Nothing is run.\n"
    "  keshpack verify FILE...\n"
    "      Checks each pack and its program image; prints each problem, exits 1 if any.\n"
    "      Says whether the game is signed and whether the signature covers the pack.\n"
    "  keshpack dump FILE\n"
    "      The program image's header, library list, function table and references.\n"
    "\n"
    "FILE is a game executable, an external pack file or a compressed pack; for verify\n"
    "and dump a file whose name ends in \".dat\" is read as a bare program image.\n"
    "Exit codes: 0 fine, 1 problems found or a file error, 2 wrong command line.\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) throw FileError("cannot open \"" + path + "\"");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError("cannot read \"" + path + "\"");
    return bytes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw FileError("cannot write \"" + path.u8string() + "\"");
}

uint32_t ParseNumber(const std::string& text, const char* what) {
    if (text.empty() || text[0] == '-' || text[0] == '+') throw UsageError(std::string("bad ") + what + ": " + text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || value > 0xFFFFFFFFull) {
        throw UsageError(std::string("bad ") + what + ": \"" + text + "\" (a number from 0 to 4294967295)");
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
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (flags.count(a)) {
                parsed.flags.insert(a);
            } else if (valued.count(a)) {
                if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
                parsed.options[a] = args[++i];
            } else {
                throw UsageError("unknown option " + a);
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

// ---------------------------------------------------------------- build

void AddEntry(std::vector<pack::FileEntry>& entries, std::set<std::string>& names, const std::string& name,
              std::vector<uint8_t> data) {
    if (name.empty() || name.size() >= pack::kNameCapacity) {
        throw UsageError("entry name \"" + name + "\" must have 1 to 255 characters");
    }
    if (!pack::IsSafeEntryName(name)) throw UsageError("entry name \"" + name + "\" would leave the work folder");
    const std::string lower = pack::LowerCaseName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    if (!names.insert(lower).second) throw UsageError("two entries are named \"" + name + "\"");
    entries.push_back({name, std::move(data)});
}

void AddMediaFolder(const std::string& folder, std::vector<pack::FileEntry>& entries, std::set<std::string>& names) {
    const fs::path root = fs::u8path(folder);
    if (!fs::is_directory(root)) throw FileError("\"" + folder + "\" is not a folder");
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string relative = fs::relative(file, root).generic_u8string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        AddEntry(entries, names, std::string(pack::kMediaPrefix) + relative, ReadFile(file.u8string()));
    }
}

int Build(const std::vector<std::string>& allArgs, std::ostream& out) {
    Branding branding;
    const std::vector<std::string> args = TakeBrandingOptions(allArgs, branding);
    const Arguments a = ParseArguments(
        args, {"--launcher", "--image", "--output", "--mode", "--core-value", "--compress", "--media"}, {"--external"});
    const bool external = a.flags.count("--external") != 0;
    const std::string output = a.Need("--output");
    uint32_t mode = pack::kModeRun;
    if (a.Has("--mode")) {
        const std::string m = a.Need("--mode");
        mode = m == "run" ? pack::kModeRun : m == "media" ? pack::kModeMediaExport : ParseNumber(m, "mode");
    }
    const uint32_t coreValue = a.Has("--core-value") ? ParseNumber(a.Need("--core-value"), "core value") : 0;
    if (external && (a.Has("--mode") || a.Has("--core-value") || a.Has("--launcher"))) {
        throw UsageError("--external writes no trailer: --launcher, --mode and --core-value do not apply");
    }
    if (external && branding.Any())
        throw UsageError("--external writes no launcher: --icon and --version do not apply");

    std::vector<pack::FileEntry> entries;
    std::set<std::string> names;
    AddEntry(entries, names, kImageName, ReadFile(a.Need("--image")));
    for (const std::string& operand : a.operands) {
        const size_t equals = operand.find('=');
        const std::string path = equals == std::string::npos ? operand : operand.substr(equals + 1);
        const std::string name =
            equals == std::string::npos ? fs::u8path(operand).filename().u8string() : operand.substr(0, equals);
        AddEntry(entries, names, name, ReadFile(path));
    }
    if (a.Has("--media")) AddMediaFolder(a.Need("--media"), entries, names);
    if (a.Has("--compress") && names.count(pack::kCompressorName)) {
        throw UsageError("a compressed pack carries \"compress.dll\" itself; do not add it as a file");
    }

    const std::vector<uint8_t> packBytes = a.Has("--compress")
                                               ? pack::WriteCompressedEntries(ReadFile(a.Need("--compress")), entries)
                                               : pack::WriteEntries(entries);
    if (external) {
        WriteFile(fs::u8path(output), packBytes);
    } else {
        const std::vector<uint8_t> launcher = ApplyBranding(ReadFile(a.Need("--launcher")), branding);
        WriteFile(fs::u8path(output), pack::AppendPack(launcher, packBytes, mode, coreValue));
    }
    out << output << ": " << entries.size() << " entries" << (a.Has("--compress") ? ", compressed" : "")
        << (external ? ", external pack file" : ", mode " + std::to_string(mode) + " (" + ModeName(mode) + ")") << "\n";
    return kExitOk;
}

// ---------------------------------------------------------------- list, extract

PackView OpenPack(const std::string& path) {
    PackView view;
    ReadPackView(ReadFile(path), view);
    return view;
}

void PrintPackHeader(const std::string& path, const PackView& view, std::ostream& out) {
    out << path << ": ";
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
}

int PrintProblems(const std::vector<std::string>& problems, std::ostream& err) {
    for (const std::string& p : problems) err << "problem: " << p << "\n";
    return problems.empty() ? kExitOk : kExitProblems;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string path = OneOperand(ParseArguments(args, {}, {}), "file");
    const PackView view = OpenPack(path);
    PrintPackHeader(path, view, out);
    out << std::setw(12) << "size"
        << "  name\n";
    for (const PackEntry& entry : view.entries) {
        out << std::setw(12) << entry.data.size() << "  " << PrintableText(entry.name) << "\n";
    }
    out << view.entries.size() << " entries\n";
    return PrintProblems(view.problems, err);
}

int Extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {"--to"}, {});
    const std::string path = OneOperand(a, "file");
    const fs::path folder = fs::u8path(a.Need("--to"));
    const PackView view = OpenPack(path);
    std::vector<std::string> problems = view.problems;
    fs::create_directories(folder);
    size_t written = 0;
    for (const PackEntry& entry : view.entries) {
        const std::string name =
            pack::NameUpToZero(reinterpret_cast<const uint8_t*>(entry.name.data()), entry.name.size());
        if (!pack::IsSafeEntryName(name)) {
            problems.push_back("entry \"" + PrintableText(entry.name) + "\" not written: its name leaves the folder");
            continue;
        }
        fs::path target = folder;
        std::string part;
        for (const char c : name + "\\") {
            if (c == '\\' || c == '/') {
                if (!part.empty()) target /= fs::u8path(part);
                part.clear();
            } else {
                part += c;
            }
        }
        fs::create_directories(target.parent_path());
        WriteFile(target, entry.data);
        ++written;
    }
    out << written << " entries written to " << folder.u8string() << "\n";
    return PrintProblems(problems, err);
}

// ---------------------------------------------------------------- verify, dump

bool IsBareImage(const std::string& path) {
    const std::string ext = fs::u8path(path).extension().u8string();
    return pack::NameEqualsNoCase(ext, ".dat");
}

// The image of FILE, from the pack or the bare file; false (with a problem) when absent.
bool FindImage(const std::string& path, PackView& view, std::vector<uint8_t>& image,
               std::vector<std::string>& problems) {
    if (IsBareImage(path)) {
        image = ReadFile(path);
        return true;
    }
    ReadPackView(ReadFile(path), view);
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
    image = entry->data;
    return true;
}

// slot -> the first listed library in it; an empty list means the core library in slot 1.
std::map<uint32_t, std::string> SlotNames(const image::ExeImage& image) {
    std::map<uint32_t, std::string> slots;
    if (image.libraries.empty()) slots[1] = "orvelcore.dll";
    for (const auto& library : image.libraries) {
        if (library.slot <= image::kLastSlotId) slots.emplace(library.slot, library.name);
    }
    return slots;
}

void CheckExports(const image::ExeImage& image, const PackView& view, std::vector<std::string>& problems,
                  std::ostream& out) {
    const std::map<uint32_t, std::string> slots = SlotNames(image);
    std::map<std::string, std::set<std::string>> exports;
    std::set<std::string> unreadable, notCarried;
    for (size_t i = 0; i < image.functions.size(); ++i) {
        const auto slot = slots.find(image.functions[i].slot);
        if (slot == slots.end() || pack::NameEqualsNoCase(slot->second, image::kExeLibraryName)) continue;
        const std::string& library = slot->second;
        const PackEntry* entry = FindEntry(view, library);
        if (entry == nullptr) {
            notCarried.insert(library);
            continue;
        }
        if (!exports.count(library) && !unreadable.count(library)) {
            std::set<std::string> names;
            if (ReadExportNames(entry->data.data(), entry->data.size(), names) == PeResult::Ok) {
                exports[library] = names;
            } else {
                unreadable.insert(library);
                problems.push_back("library \"" + PrintableText(library) + "\" in the pack is not a readable DLL");
            }
        }
        const auto found = exports.find(library);
        if (found != exports.end() && !found->second.count(image.functions[i].name)) {
            problems.push_back("function " + std::to_string(i) + " \"" + PrintableText(image.functions[i].name) +
                               "\" is not exported by \"" + PrintableText(library) + "\" (slot " +
                               std::to_string(image.functions[i].slot) + "): linking will fail");
        }
    }
    for (const std::string& library : notCarried) {
        out << "note: \"" << PrintableText(library)
            << "\" is not carried in the pack; its functions were not checked\n";
    }
}

int VerifyOne(const std::string& path, std::ostream& out, std::ostream& err) {
    PackView view;
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;
    if (FindImage(path, view, bytes, problems)) {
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
            if (!IsBareImage(path)) CheckExports(image, view, problems, out);
        }
    }
    if (!IsBareImage(path)) ReportSignature(path, out, problems);
    if (problems.empty())
        out << path << ": no problems found\n";
    else
        err << path << ": " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s") << "\n";
    return PrintProblems(problems, err);
}

// Several files in one run: each is reported under its own name.
int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {}, {});
    if (a.operands.empty()) throw UsageError("expected one file or more");
    int result = kExitOk;
    for (const std::string& path : a.operands) {
        int one = kExitProblems;
        try {
            one = VerifyOne(path, out, err);
        } catch (const FileError& e) {
            err << path << ": " << e.what() << "\n";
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
    PackView view;
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;
    if (!FindImage(path, view, bytes, problems)) return PrintProblems(problems, err);
    image::ExeImage image;
    image::ParseReport report;
    if (image::ParseImage(bytes.data(), bytes.size(), image, &report) != image::ParseResult::Ok) {
        err << "problem: program image: " << image::DescribeParseFailure(report) << "\n";
        return kExitProblems;
    }
    DumpImage(image, IsBareImage(path) ? nullptr : &view, out);
    return kExitOk;
}

}  // namespace

int RunKeshpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kHelp;
        return kExitUsage;
    }
    const std::string& command = args[0];
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            out << kHelp;
            return kExitOk;
        }
        if (command == "build") {
            try {
                return Build(args, out);
            } catch (const BrandingError& e) {
                throw UsageError(e.what());
            }
        }
        if (command == "list") return List(args, out, err);
        if (command == "extract") return Extract(args, out, err);
        if (command == "verify") return Verify(args, out, err);
        if (command == "dump") return Dump(args, out, err);
        throw UsageError("unknown command \"" + command + "\"");
    } catch (const UsageError& e) {
        err << "keshpack: " << e.what() << "\n(keshpack --help shows the usage)\n";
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
