// list prints a pack's table; extract writes its entries into a folder,
// each under its decoded name, and never lets a name out of that folder.
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "tools/keshpack/system/code_page.h"
#include "tools/keshpack/system/code_page_hint.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/game/opened_game.h"
#include "tools/keshpack/game/pack_view.h"
#include "tools/keshpack/system/progress.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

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

// Where an entry goes below the folder, or why it may not be written there
// (about its name alone), settled before anything is written.
struct EntryTarget {
    fs::path path;
    std::string refused;
};

EntryTarget TargetOf(const fs::path& folder, const PackEntry& entry, uint32_t codePage) {
    const std::string name = pack::NameUpToZero(reinterpret_cast<const uint8_t*>(entry.name.data()), entry.name.size());
    if (!pack::StaysInFolder(name)) return {{}, "its name leaves the folder"};
    if (pack::IsDeviceName(name)) return {{}, "its name is a Windows device"};
    std::string decoded;
    if (!DecodeFromCodePage(name, codePage, decoded)) {
        return {{}, "its name is not text in code page " + std::to_string(codePage) + "; try --codepage N"};
    }
    // What is written is the decoded name: in some code pages (EBCDIC's, for
    // one) bytes that are harmless as they are stored read as "..\".
    if (!pack::StaysInFolder(decoded)) {
        return {{}, "its name leaves the folder when read in code page " + std::to_string(codePage)};
    }
    if (pack::IsDeviceName(decoded)) {
        return {{}, "its name is a Windows device when read in code page " + std::to_string(codePage)};
    }
    EntryTarget target;
    if (!TargetPath(folder, decoded, target.path)) target.refused = "its name is empty";
    return target;
}

bool IsThere(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool IsLink(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// The first folder between folder and target that is a link: writing
// through it would put the entry wherever the link points, outside the
// folder asked for. Empty when there is none.
fs::path LinkOnTheWay(const fs::path& folder, const fs::path& target) {
    fs::path walked = folder;
    const fs::path inside = target.parent_path().lexically_relative(folder);
    for (const fs::path& part : inside) {
        if (part.empty() || part == ".") continue;
        walked /= part;
        if (IsLink(walked)) return walked;
    }
    return {};
}

// An entry the system would not let us write. Entries that fail alike (the
// folder is read-only, a file stands where a folder should be) share one
// cause, which is then reported once with their count.
struct Unwritten {
    std::string entry;
    std::string cause;
    std::string sharedCause;
};

// Writes one entry; empty cause when it was written.
// direct is the pack file when the entry's data lies in it as it is (not
// compressed): the system then copies the data.
// A link at the entry's own name is replaced by the entry (only with
// --overwrite does it get here); its target is never written.
Unwritten ExtractEntry(const fs::path& folder, const fs::path& target, const PackEntry& entry, uint32_t codePage,
                       pack::ByteSource& data, InputFile* direct, Progress& progress) {
    const std::string name = DisplayName(entry.name, codePage);
    const fs::path link = LinkOnTheWay(folder, target);
    if (!link.empty()) {
        const std::string cause = Quote(link.u8string()) + " is a link, which extract does not follow";
        return {name, cause, cause};
    }
    std::error_code error;
    if (IsLink(target) && !fs::remove(target, error)) {
        return {name, "cannot replace the link " + Quote(target.u8string()) + ": " + error.message(), ""};
    }
    fs::create_directories(target.parent_path(), error);
    if (error) {
        const std::string cause =
            "cannot create the folder " + Quote(target.parent_path().u8string()) + ": " + error.message();
        return {name, cause, cause};
    }
    const std::string targetPath = target.u8string();
    try {
        OutputFile file(targetPath);
        const bool copied = direct != nullptr ? CopyFileBytes(*direct, entry.dataOffset, entry.size, file, &progress)
                                              : CopyBytes(data, file, entry.size, &progress);
        if (!copied) {
            file.Close();
            RemoveFileQuietly(targetPath);
            return {name, "its data is cut short", ""};
        }
        file.Close();
    } catch (const FileError& e) {
        RemoveFileQuietly(targetPath);
        // The system's reason follows the file's name; the same reason in one
        // folder is one cause.
        const std::string cause = e.what();
        const std::string named = Quote(targetPath) + ": ";
        const size_t at = cause.find(named);
        const std::string shared = at == std::string::npos
                                       ? cause
                                       : "cannot write files in " + Quote(target.parent_path().u8string()) + ": " +
                                             cause.substr(at + named.size());
        return {name, cause, shared};
    }
    return {};
}

// One line per entry, but one line for all the entries that share a cause.
std::vector<std::string> UnwrittenProblems(const std::vector<Unwritten>& unwritten) {
    std::map<std::string, size_t> alike;
    for (const Unwritten& u : unwritten) {
        if (!u.sharedCause.empty()) ++alike[u.sharedCause];
    }
    std::set<std::string> reported;
    std::vector<std::string> problems;
    for (const Unwritten& u : unwritten) {
        const auto group = alike.find(u.sharedCause);
        if (group == alike.end() || group->second < 2) {
            problems.push_back("entry \"" + u.entry + "\" not written: " + u.cause);
        } else if (reported.insert(u.sharedCause).second) {
            problems.push_back(std::to_string(group->second) + " entries not written (the first \"" + u.entry +
                               "\"): " + u.sharedCause);
        }
    }
    return problems;
}

// Nothing is replaced unless asked: a game maker's own files may share the folder.
void RefuseToReplace(const std::vector<EntryTarget>& targets) {
    const EntryTarget* first = nullptr;
    size_t more = 0;
    for (const EntryTarget& t : targets) {
        if (!t.refused.empty() || !IsThere(t.path)) continue;
        if (first == nullptr) {
            first = &t;
        } else {
            ++more;
        }
    }
    if (first == nullptr) return;
    const std::string them = more == 0 ? "it" : "them";
    throw FileError(Quote(first->path.u8string()) + " is already there" +
                    (more == 0 ? std::string() : " (and " + std::to_string(more) + " more of the pack's files)") +
                    ": give --overwrite to replace " + them + " or --skip-existing to keep " + them +
                    "; nothing was written");
}

std::vector<std::string> NamesOf(const PackView& view) {
    std::vector<std::string> names;
    for (const PackEntry& entry : view.entries) names.push_back(entry.name);
    return names;
}

uint64_t EntriesBytes(const PackView& view) {
    uint64_t total = 0;
    for (const PackEntry& entry : view.entries) total += entry.size;
    return total;
}

}  // namespace

// -q: the entries alone (and what is wrong); -v: also where each entry's
// data lies in the file.
int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseCommandArguments(args);
    const std::string path = OneOperand(a, "file");
    const uint32_t codePage = CodePageOption(a);
    const bool quiet = a.Flag("--quiet"), verbose = a.Flag("--verbose");
    OpenedGame game(path);
    if (!OpenPack(game, codePage, err)) return kExitProblems;
    if (!quiet) {
        PrintPackHeader(game, out);
        PrintLauncherDetails(game, out);
        PrintCodePage(game, codePage, out, err);
        out << std::setw(12) << "size" << (verbose ? "      offset" : "") << "  name\n";
    }
    for (const PackEntry& entry : game.view.entries) {
        out << std::setw(12) << entry.size;
        // Entries inside a compressed stream have no place in the file.
        if (verbose) out << std::setw(12) << (entry.dataOffset != 0 ? std::to_string(entry.dataOffset) : "-");
        out << "  " << DisplayName(entry.name, codePage) << "\n";
    }
    if (quiet) return PrintProblems(game.view.problems, err);
    out << game.view.entries.size() << " entries\n";
    return PrintFindings(game, game.view.problems, err);
}

int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    const Arguments a = ParseCommandArguments(args);
    // "extract game.exe out" means the folder out, as unzip -d and tar -C want it said.
    if (!a.Has("--to") && a.operands.size() == 2) {
        throw UsageError("expected one file, got two (" + Quote(a.operands[0]) + " and " + Quote(a.operands[1]) +
                         "): to extract into the folder " + Quote(a.operands[1]) + ", give --to " +
                         Shown(a.operands[1]));
    }
    const std::string path = OneOperand(a, "file");
    if (!a.Has("--to")) throw UsageError("missing --to: give the folder to write the entries into, as --to FOLDER");
    const fs::path folder = fs::u8path(a.Need("--to"));
    const bool overwrite = a.Flag("--overwrite"), skipExisting = a.Flag("--skip-existing");
    if (overwrite && skipExisting) throw UsageError("give --overwrite or --skip-existing, not both");
    const uint32_t codePage = CodePageOption(a);
    const bool quiet = a.Flag("--quiet");
    const bool verbose = a.Flag("--verbose");
    OpenedGame game(path);
    if (!OpenPack(game, codePage, err)) return kExitProblems;
    const PackView& view = game.view;
    if (NamesLookMisdecoded(NamesOf(view), codePage)) err << CodePageHint(NamesOf(view), codePage) << "\n";
    std::vector<EntryTarget> targets;
    for (const PackEntry& entry : view.entries) targets.push_back(TargetOf(folder, entry, codePage));
    if (!overwrite && !skipExisting) RefuseToReplace(targets);

    std::vector<std::string> problems = view.problems;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw FileError("cannot create the folder " + Quote(folder.u8string()) + ": " + error.message());
    size_t written = 0, kept = 0;
    uint64_t writtenBytes = 0;
    std::vector<Unwritten> unwritten;
    {
        Progress progress(err, EntriesBytes(view), !quiet && IsTerminal(err));
        ForEachEntryData(game.file, view, [&](size_t index, pack::ByteSource& data) {
            const PackEntry& entry = view.entries[index];
            const EntryTarget& target = targets[index];
            if (!target.refused.empty()) {
                unwritten.push_back({DisplayName(entry.name, codePage), target.refused, ""});
                return;
            }
            if (skipExisting && IsThere(target.path)) {
                ++kept;
                return;
            }
            const bool inFile = !view.compressed || index == 0;
            Unwritten failed =
                ExtractEntry(folder, target.path, entry, codePage, data, inFile ? &game.file : nullptr, progress);
            if (!failed.cause.empty()) {
                unwritten.push_back(std::move(failed));
                return;
            }
            ++written;
            writtenBytes += entry.size;
            if (!verbose) return;
            progress.Clear();
            out << std::setw(12) << entry.size << "  " << DisplayName(entry.name, codePage) << "\n";
        });
    }
    const std::vector<std::string> notWritten = UnwrittenProblems(unwritten);
    problems.insert(problems.end(), notWritten.begin(), notWritten.end());
    if (quiet) return PrintProblems(problems, err);
    out << written << " entries written to " << Shown(folder.u8string()) << " (" << SizeText(writtenBytes) << ", "
        << SecondsText(std::chrono::steady_clock::now() - start) << ")";
    if (kept != 0) out << "; " << kept << " already there kept (--skip-existing)";
    out << "\n";
    return PrintFindings(game, problems, err);
}

}  // namespace kesh::keshpack
