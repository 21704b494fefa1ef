/*
 * Opens a game file for the commands that inspect it, and prints what its pack and its launcher
 * part hold. OpenPack or FindImage fill game.view through ReadPackView, and the printing helpers
 * only read that view, so one of those two must run first. The launcher part is the bytes before
 * the pack's offset, read through LauncherPart, which returns nothing for a pack file without a
 * trailer. Entry data reaches callers through ReadChosenEntries, which goes through every entry in
 * order and reads into memory only those a predicate picks, each capped at kLargestCheckedEntry.
 */
#include "tools/keshpack/game/opened_game.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "pack/pack_format.h"
#include "tools/keshpack/pe/branding_reader.h"
#include "tools/keshpack/system/code_page_hint.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/checks/launcher_check.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

// What a file without a pack is: list and extract end with it, verify and dump count it among the problems.
const char kNoPack[] = "no pack: no trailer with the pack magic at its end and no pack entry at its start";

// Always "0x" followed by eight upper-case hex digits, zero-padded: 255 gives "0x000000FF", so
// core values and CRCs print at one width.
std::string Hex(uint32_t value) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << value;
    return s.str();
}

// The first bytes of the launcher part, at most limit of them.
std::vector<uint8_t> LauncherPart(OpenedGame& game, uint64_t limit) {
    // Only an appended game has bytes before its pack, so a pack file without a trailer has no
    // launcher part.
    if (!game.view.appended) return {};
    // Sized to the smaller of the pack offset and limit, then cut to what the read returned, so a
    // file shorter than its trailer claims yields fewer bytes and no padding.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(game.view.trailer.packOffset, limit)));
    bytes.resize(game.file.ReadAt(0, bytes.data(), bytes.size()));
    return bytes;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    // Puts ", " only between parts: {"16x16", "32x32"} gives "16x16, 32x32", and no parts give an
    // empty string.
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

std::string LauncherPartFault(OpenedGame& game) {
    if (!game.view.appended) return "";
    // Only the first kLauncherHeaderBytes are read, and those are all that LauncherFault is given.
    const std::vector<uint8_t> head = LauncherPart(game, kLauncherHeaderBytes);
    const std::string fault = LauncherFault(head.data(), head.size());
    if (fault.empty()) return "";
    return "the launcher part (the first " + std::to_string(game.view.trailer.packOffset) + " bytes) " + fault +
           ": the game cannot start; build it again with the launcher.exe of the kit as --launcher";
}

bool ReadLauncherBranding(OpenedGame& game, ShownBranding& shown) {
    if (!game.view.appended) return false;
    const std::vector<uint8_t> launcher = LauncherPart(game, kLargestCheckedEntry);
    // Branding is read only when the whole launcher part came in (its size equals the pack offset,
    // so it fit under kLargestCheckedEntry and the read was not short) and it passes the same
    // fault check as LauncherPartFault.
    return launcher.size() == game.view.trailer.packOffset && LauncherFault(launcher.data(), launcher.size()).empty() &&
           ReadShownBranding(launcher.data(), launcher.size(), shown);
}

void PrintLauncherDetails(OpenedGame& game, std::ostream& out) {
    if (!game.view.appended) return;
    ShownBranding shown;
    // A launcher part that is too large, faulty, or without readable branding lands here; for a
    // pack without a trailer the function has already returned.
    if (!ReadLauncherBranding(game, shown)) {
        out << "icon and version details: not readable from the launcher part\n";
        return;
    }
    out << "icon: " << (shown.iconSizes.empty() ? "none" : Joined(shown.iconSizes)) << "\n";
    // The "none" line is printed only when there is neither a file version nor any string;
    // otherwise each one that is present prints its own line.
    if (shown.fileVersion.empty() && shown.strings.empty()) out << "version details: none\n";
    if (!shown.fileVersion.empty()) out << "file version: " << shown.fileVersion << "\n";
    for (const auto& [name, value] : shown.strings) {
        // Names and values come from the file, so they pass through PrintableUtf8Text before they
        // reach the terminal.
        out << "version: " << PrintableUtf8Text(name) << " = \"" << PrintableUtf8Text(value) << "\"\n";
    }
    // The manifest line is printed only when the launcher part has a manifest; an empty execution
    // level is reported as asking for none.
    if (shown.hasManifest) {
        out << "manifest: "
            << (shown.executionLevel.empty() ? "asks for no execution level"
                                             : "requestedExecutionLevel " + shown.executionLevel)
            << "\n";
    }
}

void PrintCodePage(const OpenedGame& game, uint32_t codePage, std::ostream& out, std::ostream& err) {
    out << "names read in code page " << codePage << "\n";
    std::vector<std::string> names;
    for (const PackEntry& entry : game.view.entries) names.push_back(entry.name);
    // The hint goes to err, unlike the code-page line on out, and only when NamesLookMisdecoded
    // flags the names.
    if (NamesLookMisdecoded(names, codePage)) err << CodePageHint(names, codePage) << "\n";
}

bool OpenPack(OpenedGame& game, uint32_t codePage, std::ostream& err) {
    // ReadPackView resets the view first, so a second call reads the file again from scratch.
    ReadPackView(game.file, codePage, game.view);
    // A pack with problems still counts as opened; only noPack is refused, meaning no trailer and
    // no entry that could be read at the start.
    if (!game.view.noPack) return true;
    err << Shown(game.path) << ": " << kNoPack << " (a launcher without a game, or another file)\n";
    return false;
}

void PrintPackHeader(const OpenedGame& game, std::ostream& out) {
    const PackView& view = game.view;
    out << Shown(game.path) << ": ";
    if (view.appended) {
        out << "appended pack at offset " << view.trailer.packOffset << ", mode " << view.trailer.mode << " ("
            << ModeName(view.trailer.mode) << "), core value " << view.trailer.coreValue << " ("
            << Hex(view.trailer.coreValue) << ")\n";
    } else {
        out << "pack file without trailer (external pack)\n";
    }
    if (view.compressed) {
        out << "compressed: " << view.compressedBytes << " bytes of " << (view.blockStream ? "block" : "zlib")
            << " stream expand to " << view.expandedBytes << " bytes\n";
    }
    if (view.hasRecord) {
        out << "integrity record: CRC-32C " << Hex(view.record.packCrc) << "\n";
        out << "sealed: " << SealWords(view) << "\n";
    } else {
        out << "integrity record: none (the launcher cannot tell a damaged copy)\n";
    }
}

std::string SealWords(const PackView& view) {
    if (view.sealed) {
        return "yes: the game runs only what its pack carries (no pack file beside it, and no library beside it, in "
               "the folder it is started from or in the plug-in folders, is used)";
    }
    return "no: a pack file beside the game, and libraries beside it, in the folder it is started from and in the "
           "plug-in folders, may stand in for its own";
}

int PrintFindings(const OpenedGame& game, const std::vector<std::string>& problems, std::ostream& err) {
    // Warnings are printed first and never change the result; the exit code comes from
    // PrintProblems alone.
    PrintWarnings(game.view.warnings, err);
    return PrintProblems(problems, err);
}

bool IsBareImage(const std::string& path) {
    // std::filesystem gives a file named only ".dat" an empty extension, so such a file is not
    // taken as a bare image.
    const std::string ext = fs::u8path(path).extension().u8string();
    return pack::NameEqualsNoCase(ext, ".dat");
}

void ReadChosenEntries(OpenedGame& game, const std::function<bool(size_t)>& pick,
                       const std::function<void(size_t, const std::vector<uint8_t>&, bool whole)>& use) {
    // ForEachEntryData visits every entry in order, because a compressed pack can only be read as
    // one stream; pick decides only which entries are read into memory.
    ForEachEntryData(game.file, game.view, [&](size_t index, pack::ByteSource& data) {
        if (!pick(index)) return;
        std::vector<uint8_t> bytes;
        // whole is false when the entry exceeds kLargestCheckedEntry (bytes is then empty) or when
        // its data ran short (bytes then holds what arrived).
        const bool whole = ReadWhole(data, game.view.entries[index].size, kLargestCheckedEntry, bytes);
        use(index, bytes, whole);
    });
}

bool FindImage(OpenedGame& game, uint32_t codePage, std::vector<uint8_t>& image, std::vector<std::string>& problems) {
    InputFile& file = game.file;
    PackView& view = game.view;
    // A bare image is the whole file; game.view is not read in this case and stays as constructed.
    if (IsBareImage(game.path)) {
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
        problems.push_back(kNoPack);
        return false;
    }
    // This replaces whatever the caller passed, so problems begin with the pack's own and the
    // checks below append to them.
    problems = view.problems;
    const PackEntry* entry = FindEntry(view, pack::kImageEntryName);
    if (entry == nullptr) {
        problems.push_back("the pack has no \"_virtual.dat\": there is no program to run");
        return false;
    }
    // In a compressed pack, entry 0 is the compressor, so the image is expected at index 1;
    // otherwise it is expected at index 0. An image in another place is reported but still read.
    const size_t first = view.compressed ? 1 : 0;
    if (view.entries.size() > first && &view.entries[first] != entry) {
        problems.push_back("\"_virtual.dat\" is not the first entry" +
                           std::string(view.compressed ? " after \"compress.dll\"" : ""));
    }
    // The entry's index is recovered from its pointer into view.entries, so the pick below matches
    // that entry alone.
    const size_t wanted = static_cast<size_t>(entry - view.entries.data());
    bool found = false;
    ReadChosenEntries(
        game, [&](size_t index) { return index == wanted; },
        [&](size_t, const std::vector<uint8_t>& bytes, bool whole) {
            found = whole;
            image = bytes;
        });
    // found also stays false when a compressed stream ends before it reaches the entry, because
    // use is then never called.
    if (!found) {
        problems.push_back("the program image could not be read whole (" + std::to_string(entry->size) +
                           " bytes; too large to check here, or cut short)");
    }
    return found;
}

}  // namespace kesh::keshpack
