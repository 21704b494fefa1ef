// verify: a game's pack, its program image, the exports its libraries must
// have, its decompressor, its integrity record and its signature, checked
// without running anything.
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/printable_text.h"
#include "image/exe_image_format.h"
#include "image/link_library_list.h"
#include "pack/block_stream_format.h"
#include "pack/pack_format.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/game/integrity.h"
#include "tools/keshpack/game/opened_game.h"
#include "tools/keshpack/game/pack_view.h"
#include "tools/keshpack/pe/pe_exports.h"
#include "tools/keshpack/checks/installer_detection.h"
#include "tools/keshpack/checks/program_image_check.h"
#include "tools/keshpack/checks/signature_report.h"

namespace kesh::keshpack {

namespace {

// slot -> the first library linked in it.
std::map<uint32_t, std::string> SlotNames(const image::ExeImage& image) {
    // Each slot maps to one library name, used to find which library a function's slot calls into.
    std::map<uint32_t, std::string> slots;
    for (const auto& library : image::LinkedLibraries(image.libraries)) {
        // emplace leaves an existing key alone, so when two libraries share a slot the first in
        // LinkedLibraries order wins. Slots above image::kLastSlotId are dropped, so a function
        // naming such a slot finds no library and is skipped by CheckExports.
        if (library.slot <= image::kLastSlotId) slots.emplace(library.slot, library.name);
    }
    return slots;
}

// Where verify's lines go: out and err, and what -q and -v ask of them.
struct VerifyOutput {
    std::ostream& out;
    std::ostream& err;
    bool quiet = false;    // problems only
    bool verbose = false;  // also what was checked

    // A line of what was checked, under --verbose.
    std::ostream* Checked() const { return verbose ? &out : nullptr; }
};

// Groups the image's functions by the library their slot names and reads each library the pack
// carries once, through ReadChosenEntries. It then compares each library's export names with the
// functions called in it. Problems are appended in function order. Libraries that export
// everything get a line on the verbose stream, and libraries the pack does not carry get a note
// unless quiet.
void CheckExports(OpenedGame& game, const image::ExeImage& image, std::vector<std::string>& problems,
                  const VerifyOutput& o) {
    const PackView& view = game.view;
    const std::map<uint32_t, std::string> slots = SlotNames(image);
    // library -> the functions it must export, in image order
    std::map<std::string, std::vector<size_t>> needed;
    // Keyed by the entry's position in view.entries, which is the index ReadChosenEntries passes
    // to both callbacks.
    std::map<size_t, std::string> entryLibrary;
    std::set<std::string> notCarried;
    for (size_t i = 0; i < image.functions.size(); ++i) {
        const auto slot = slots.find(image.functions[i].slot);
        // A function whose slot has no library is skipped, and so is one calling into the program
        // itself (kExeLibraryName, compared without case).
        if (slot == slots.end() || pack::NameEqualsNoCase(slot->second, image::kExeLibraryName)) continue;
        const PackEntry* entry = FindEntry(view, slot->second);
        // A library the pack lacks cannot be checked: it is only remembered for the note at the
        // end.
        if (entry == nullptr) {
            notCarried.insert(slot->second);
            continue;
        }
        needed[slot->second].push_back(i);
        // The index is found by pointer subtraction, which assumes FindEntry returns a pointer
        // into view.entries.
        entryLibrary[static_cast<size_t>(entry - view.entries.data())] = slot->second;
    }
    // The function index is kept beside each message so that the problems can be put back in image
    // order after the pack-order reads.
    std::vector<std::pair<size_t, std::string>> found;  // (function, problem) in function order
    std::vector<std::string> exported;                  // the libraries that export all they must, for --verbose
    ReadChosenEntries(
        game, [&](size_t index) { return entryLibrary.count(index) != 0; },
        [&](size_t index, const std::vector<uint8_t>& bytes, bool whole) {
            // Each index in entryLibrary was added together with at least one push_back into
            // needed, so functions is never empty and front() has a value.
            const std::string& library = entryLibrary[index];
            const std::vector<size_t>& functions = needed[library];
            std::set<std::string> names;
            // An entry that was not read whole gets one problem, filed under the first function
            // that calls into it, so it sorts among that library's functions.
            if (!whole) {
                found.push_back({functions.front(),
                                 "library \"" + PrintableText(library) + "\" in the pack is too large to check here"});
                return;
            }
            // The export names come from the whole DLL in memory. When they cannot be read, the
            // problem is again filed under the first function.
            if (ReadExportNames(bytes.data(), bytes.size(), names) != PeResult::Ok) {
                found.push_back({functions.front(),
                                 "library \"" + PrintableText(library) + "\" in the pack is not a readable DLL"});
                return;
            }
            // Each function not found among the exports is its own problem. For example, a library
            // with 3 functions of which 1 is missing gives one problem and no verbose line.
            size_t missing = 0;
            for (const size_t i : functions) {
                if (names.count(image.functions[i].name)) continue;
                ++missing;
                found.push_back({i, "function " + std::to_string(i) + " \"" + PrintableText(image.functions[i].name) +
                                        "\" is not exported by \"" + PrintableText(library) + "\" (slot " +
                                        std::to_string(image.functions[i].slot) + "): linking will fail"});
            }
            // Only a library with nothing missing gets the "exports" line, and its count is of the
            // functions in needed: 1 gives "function", 2 gives "functions".
            if (missing == 0) {
                exported.push_back("exports: \"" + PrintableText(library) + "\" exports the " +
                                   std::to_string(functions.size()) + " function" + (functions.size() == 1 ? "" : "s") +
                                   " the program calls in it");
            }
        });
    // Sorting by function index restores image order. For example, problems found for functions 7
    // and then 2, because 7's library came first in the pack, are reported as 2 and then 7.
    std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& f : found) problems.push_back(f.second);
    // The checked lines depend only on --verbose, so they are printed even when --quiet is also
    // given.
    if (std::ostream* checked = o.Checked()) {
        for (const std::string& line : exported) *checked << line << "\n";
    }
    // Under --quiet only problems count, so the notes about libraries the pack does not carry are
    // skipped.
    if (o.quiet) return;
    // notCarried is a std::set, so each library is noted once, in sorted order, however many
    // functions call into it.
    for (const std::string& library : notCarried) {
        o.out << "note: \"" << PrintableText(library)
              << "\" is not carried in the pack; its functions were not checked\n";
    }
}

// What verify read, under --verbose: the pack and the program image.
void PrintWhatWasRead(const OpenedGame& game, const image::ExeImage* image, std::ostream& out) {
    // The pack line is printed only for a game with a pack. For an appended pack it shows the
    // trailer's offset, mode and core value.
    const PackView& view = game.view;
    if (!IsBareImage(game.path) && !view.noPack) {
        out << "pack: "
            << (view.appended ? "appended at offset " + std::to_string(view.trailer.packOffset) + ", mode " +
                                    std::to_string(view.trailer.mode) + " (" + ModeName(view.trailer.mode) +
                                    "), core value " + std::to_string(view.trailer.coreValue)
                              : std::string("an external pack file"))
            << ", " << view.entries.size() << " entries";
        if (view.compressed) {
            out << ", compressed (" << view.compressedBytes << " bytes of stream expand to " << view.expandedBytes
                << ")";
        }
        out << "\n";
    }
    // image is null when the image could not be parsed; in that case only the pack line, if any,
    // is printed.
    if (image == nullptr) return;
    out << "program image: " << image->code.size() << " bytes of code, " << image->libraries.size() << " libraries, "
        << image->functions.size() << " functions, " << image->references.size() << " references\n";
}

// A game whose name or details make Windows ask for administrator rights,
// and which carries no manifest that says what it needs.
void WarnOfInstallerDetection(OpenedGame& game) {
    // If the launcher's branding cannot be read, or its manifest names an execution level, no
    // warning is given.
    ShownBranding shown;
    if (!ReadLauncherBranding(game, shown) || !shown.executionLevel.empty()) return;
    // The triggers come from the game's file name, as UTF-8, and from the strings in its
    // resources.
    const std::vector<std::string> triggers =
        InstallerDetectionTriggers(std::filesystem::u8path(game.path).filename().u8string(), shown.strings);
    // The warning is added to the view's warnings, so VerifyOne prints it with all the others at
    // the end.
    if (!triggers.empty()) game.view.warnings.push_back(InstallerDetectionWarning(triggers));
}

// The decompressor that a compressed pack carries must be one the launcher can load and call.
void CheckCarriedDecompressor(OpenedGame& game, std::vector<std::string>& problems, std::ostream* checked) {
    // Only a compressed pack carries a decompressor, and it is read as entry 0, the only index
    // this predicate chooses.
    if (!game.view.compressed) return;
    ReadChosenEntries(
        game, [](size_t index) { return index == 0; },
        [&](size_t, const std::vector<uint8_t>& bytes, bool whole) {
            // A block-stream pack also needs the block decoder export, so both the check and the
            // message name it.
            const bool blocks = game.view.blockStream;
            const std::string exports = std::string("exports \"") + pack::kCompressorExport + "\"" +
                                        (blocks ? std::string(" and \"") + pack::kBlockDecoderExport + "\"" : "");
            // An entry too large to read whole counts as a bad decompressor, with the same
            // message.
            if (!whole || CheckDecompressorBytes(bytes, blocks) != DecompressorFault::None) {
                problems.push_back("\"compress.dll\" in the pack is not a 32-bit DLL that " + exports +
                                   ": the game cannot expand its pack and runs nothing");
            } else if (checked != nullptr) {
                *checked << "decompressor: \"compress.dll\" is a 32-bit DLL that " << exports << "\n";
            }
        });
}

// Problems are counted in the result; lines go to the output as -q and -v say.
int VerifyOne(const std::string& path, uint32_t codePage, const VerifyOutput& o) {
    // Under --quiet, ordinary output and notes go into this stream and are thrown away. Problems
    // still reach o.err through PrintProblems.
    std::ostringstream dropped;
    std::ostream& out = o.quiet ? dropped : o.out;
    std::ostream& notes = o.quiet ? dropped : o.err;  // hints and warnings
    OpenedGame game(path);
    const PackView& view = game.view;
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;
    image::ExeImage image;
    bool parsed = false;
    // FindImage fills bytes and may add its own problems. When it fails, parsed stays false and
    // every check that needs the image is skipped.
    if (FindImage(game, codePage, bytes, problems)) {
        const std::vector<std::string> found = CheckProgramImage(bytes, image, parsed);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    // Printed before the checks, so what was read comes ahead of the exports and decompressor
    // lines on the verbose stream.
    if (std::ostream* checked = o.Checked()) PrintWhatWasRead(game, parsed ? &image : nullptr, *checked);
    // A bare image has no pack to carry libraries, so the export and carried-library checks apply
    // only to a game.
    if (parsed && !IsBareImage(path)) {
        CheckExports(game, image, problems, o);
        const auto carried = [&](const std::string& library) { return FindEntry(view, library) != nullptr; };
        // A missing core library is a problem; any other missing library is only a warning.
        for (const std::string& library : LibrariesNotCarried(image, carried)) {
            if (IsCoreLibraryName(library)) {
                problems.push_back(CoreNotCarriedProblem(library));
            } else {
                game.view.warnings.push_back(NotCarriedWarning(library));
            }
        }
    }
    // The launcher checks need a launcher with a pack in front of it, so they are skipped for a
    // bare image or a game without a pack.
    if (!IsBareImage(path) && !view.noPack) {
        const std::string fault = LauncherPartFault(game);
        if (!fault.empty()) problems.push_back(fault);
        PrintCodePage(game, codePage, out, notes);
        // The launcher's details are printed only when its part has no fault, because a faulty
        // part may not read correctly.
        if (fault.empty()) PrintLauncherDetails(game, out);
        WarnOfInstallerDetection(game);
    }
    // Not gated on noPack: CheckCarriedDecompressor returns at once unless the view is compressed.
    if (!IsBareImage(path)) CheckCarriedDecompressor(game, problems, o.Checked());
    if (!IsBareImage(path) && !view.noPack) {
        // Damage found in the integrity record is added to the problems. Exactly one of the
        // "matches", "none" and "sealed" lines follows, depending on hasRecord and on damage.
        const std::vector<std::string> damage = CheckIntegrity(game.file, view);
        problems.insert(problems.end(), damage.begin(), damage.end());
        if (view.hasRecord && damage.empty()) out << Shown(path) << ": integrity record: the pack matches it\n";
        if (view.hasRecord) out << Shown(path) << ": sealed: " << SealWords(view) << "\n";
        if (!view.hasRecord) out << Shown(path) << ": integrity record: none; a damaged copy would run\n";
    }
    if (!IsBareImage(path)) ReportSignature(path, out, problems);
    // A clean result goes to out, so --quiet drops it. The problem count goes to notes, with
    // "problem" made plural from 2 on.
    if (problems.empty()) {
        out << Shown(path) << ": no problems found\n";
    } else {
        notes << Shown(path) << ": " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s") << "\n";
    }
    PrintWarnings(game.view.warnings, notes);
    // The exit code comes from PrintProblems. Problems go to o.err even under --quiet.
    return PrintProblems(problems, o.err);
}

// Each line of text onto stream, starting with prefix unless it does already.
void PrintPrefixed(const std::string& text, const std::string& prefix, std::ostream& stream) {
    // starts_with through rfind(prefix, 0) keeps a line that VerifyOne already began with
    // Shown(path) + ": " from getting the prefix twice. For example, with the prefix "a.exe: ",
    // the text "x\na.exe: y" becomes "a.exe: x" and "a.exe: y". A last line without a newline gets
    // one.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        stream << (line.rfind(prefix, 0) == 0 ? "" : prefix) << line << "\n";
    }
}

}  // namespace

// Several files in one run: each is reported under its own name, every line
// of it starting with that name.
int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // No operand is a usage error, thrown before any file is opened.
    const Arguments a = ParseCommandArguments(args);
    if (a.operands.empty()) throw UsageError("expected one file or more");
    const uint32_t codePage = CodePageOption(a);
    const bool several = a.operands.size() > 1;
    int result = kExitOk;
    for (const std::string& path : a.operands) {
        std::ostringstream fileOut, fileErr;
        // With several files each one's output is buffered so every line can be prefixed with its
        // name. A single file writes straight to out and err.
        const VerifyOutput o{several ? fileOut : out, several ? fileErr : err, a.Flag("--quiet"), a.Flag("--verbose")};
        // Starts as a failure, so a FileError thrown while verifying still counts as a problem for
        // this file.
        int one = kExitProblems;
        try {
            one = VerifyOne(path, codePage, o);
        } catch (const FileError& e) {
            // The error goes to o.err, which is the buffer when several files are given, so it too
            // gets the file's prefix.
            o.err << Shown(path) << ": " << e.what() << "\n";
        }
        if (several) {
            PrintPrefixed(fileOut.str(), Shown(path) + ": ", out);
            PrintPrefixed(fileErr.str(), Shown(path) + ": ", err);
        }
        // One failing file makes the whole run fail, but the loop still verifies the files after
        // it.
        if (one != kExitOk) result = kExitProblems;
    }
    return result;
}

}  // namespace kesh::keshpack
