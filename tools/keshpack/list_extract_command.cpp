// list prints a pack's table; extract writes its entries into a folder,
// each under its decoded name, and never lets a name out of that folder.
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "tools/keshpack/code_page.h"
#include "tools/keshpack/code_page_hint.h"
#include "tools/keshpack/command_parts.h"
#include "tools/keshpack/file_io.h"
#include "tools/keshpack/opened_game.h"
#include "tools/keshpack/pack_view.h"
#include "tools/keshpack/progress.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

// The folder path of an entry below the target: one component per name part.
bool TargetPath(const fs::path& folder, const std::string& decoded, fs::path& target) {
    target = folder;
    std::string part;
    // Both separators split the name, and the empty parts that come from doubled, leading or
    // trailing separators are skipped. The appended backslash flushes the last part. Example:
    // "\a\\b/" gives folder/a/b. The result equals folder only when every part was empty, which
    // the caller reports as an empty name.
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
                         InputFile* direct, Progress& progress) {
    // Every name check runs before any folder or file is made, so a rejected name leaves nothing
    // on disk. The checks run twice: first on the stored bytes, then on the decoded text.
    const std::string label = "entry \"" + DisplayName(entry.name, codePage) + "\" not written: ";
    // The stored name is cut at its first zero byte, and that shorter name is the one checked and
    // written.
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
    // Parent folders are made first: a name such as a\b needs folder/a to exist before the file
    // can be opened.
    fs::create_directories(target.parent_path(), error);
    if (error)
        return label + "cannot create the folder " + Quote(target.parent_path().u8string()) + ": " + error.message();
    const std::string targetPath = target.u8string();
    try {
        OutputFile file(targetPath);
        // With direct, CopyFileBytes reads entry.size bytes at dataOffset straight from the pack
        // file and leaves data unread. Otherwise the bytes come from data, which for a compressed
        // pack is the expanded stream. Both paths feed progress.
        const bool copied = direct != nullptr ? CopyFileBytes(*direct, entry.dataOffset, entry.size, file, &progress)
                                              : CopyBytes(data, file, entry.size, &progress);
        // A short copy would leave a partial file behind. It is removed so that no cut entry stays
        // in the folder.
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

// The stored names in pack order, used for the code page hint.
std::vector<std::string> NamesOf(const PackView& view) {
    std::vector<std::string> names;
    for (const PackEntry& entry : view.entries) names.push_back(entry.name);
    return names;
}

// The sum of all entry sizes, which the progress display counts toward. It is kept in 64 bits
// because each size alone may reach 32 bits.
uint64_t EntriesBytes(const PackView& view) {
    uint64_t total = 0;
    for (const PackEntry& entry : view.entries) total += entry.size;
    return total;
}

}  // namespace

// Prints the header, launcher details and code page line first. Then comes one row per entry, with
// the size right-aligned in 12 columns. The exit code comes from PrintFindings over the view's
// problems.
int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {"--codepage"}, {});
    const std::string path = OneOperand(a, "file");
    const uint32_t codePage = CodePageOption(a);
    OpenedGame game(path);
    if (!OpenPack(game, codePage, err)) return kExitProblems;
    PrintPackHeader(game, out);
    PrintLauncherDetails(game, out);
    PrintCodePage(game, codePage, out, err);
    out << std::setw(12) << "size"
        << "  name\n";
    for (const PackEntry& entry : game.view.entries) {
        out << std::setw(12) << entry.size << "  " << DisplayName(entry.name, codePage) << "\n";
    }
    out << game.view.entries.size() << " entries\n";
    return PrintFindings(game, game.view.problems, err);
}

// Problems start as the ones the view found and gain one for each entry that could not be written.
// A failed entry never stops the others.
int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    const Arguments a = ParseArguments(LongOutputFlags(args), {"--to", "--codepage"}, {"--quiet", "--verbose"});
    const std::string path = OneOperand(a, "file");
    const fs::path folder = fs::u8path(a.Need("--to"));
    const uint32_t codePage = CodePageOption(a);
    const bool quiet = QuietOption(a);
    const bool verbose = a.flags.count("--verbose") != 0;
    OpenedGame game(path);
    if (!OpenPack(game, codePage, err)) return kExitProblems;
    const PackView& view = game.view;
    std::vector<std::string> problems = view.problems;
    // The hint goes to err before anything is written, so a doubtful code page is reported even
    // when every entry extracts.
    if (NamesLookMisdecoded(NamesOf(view), codePage)) err << CodePageHint(NamesOf(view), codePage) << "\n";
    std::error_code error;
    // The target folder is made up front, so even a pack with no entries leaves it behind. A
    // failure here is thrown rather than counted as an entry problem.
    fs::create_directories(folder, error);
    if (error) throw FileError("cannot create the folder " + Quote(folder.u8string()) + ": " + error.message());
    size_t written = 0;
    uint64_t writtenBytes = 0;
    {
        Progress progress(err, EntriesBytes(view), !quiet && IsTerminal(err));
        ForEachEntryData(game.file, view, [&](size_t index, pack::ByteSource& data) {
            const PackEntry& entry = view.entries[index];
            // Every entry of a plain pack lies in the file as stored, and so does entry 0 of a
            // compressed pack, the decompressor. The other entries exist only in the expanded
            // stream, so no file is handed over for them.
            const bool inFile = !view.compressed || index == 0;
            const std::string problem =
                ExtractEntry(folder, entry, codePage, data, inFile ? &game.file : nullptr, progress);
            if (!problem.empty()) {
                problems.push_back(problem);
                return;
            }
            ++written;
            writtenBytes += entry.size;
            if (!verbose) return;
            // The progress line is cleared first, so a verbose row does not mix with it on the
            // terminal.
            progress.Clear();
            out << std::setw(12) << entry.size << "  " << DisplayName(entry.name, codePage) << "\n";
        });
    }
    // With --quiet the summary line is skipped and only the problems are reported.
    if (quiet) return PrintProblems(problems, err);
    out << written << " entries written to " << Shown(folder.u8string()) << " (" << SizeText(writtenBytes) << ", "
        << SecondsText(std::chrono::steady_clock::now() - start) << ")\n";
    return PrintFindings(game, problems, err);
}

}  // namespace kesh::keshpack
