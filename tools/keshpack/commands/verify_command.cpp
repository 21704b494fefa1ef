// verify: a game's pack, its program image, the exports its libraries must
// have, its decompressor, its integrity record and its signature, checked
// without running anything.
#include <algorithm>
#include <map>
#include <ostream>
#include <set>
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
#include "tools/keshpack/checks/program_image_check.h"
#include "tools/keshpack/checks/signature_report.h"

namespace kesh::keshpack {

namespace {

// slot -> the first library linked in it.
std::map<uint32_t, std::string> SlotNames(const image::ExeImage& image) {
    std::map<uint32_t, std::string> slots;
    for (const auto& library : image::LinkedLibraries(image.libraries)) {
        if (library.slot <= image::kLastSlotId) slots.emplace(library.slot, library.name);
    }
    return slots;
}

void CheckExports(OpenedGame& game, const image::ExeImage& image, std::vector<std::string>& problems,
                  std::ostream& out) {
    const PackView& view = game.view;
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
        game, [&](size_t index) { return entryLibrary.count(index) != 0; },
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
void CheckCarriedDecompressor(OpenedGame& game, std::vector<std::string>& problems) {
    if (!game.view.compressed) return;
    ReadChosenEntries(
        game, [](size_t index) { return index == 0; },
        [&](size_t, const std::vector<uint8_t>& bytes, bool whole) {
            const bool blocks = game.view.blockStream;
            if (!whole || CheckDecompressorBytes(bytes, blocks) != DecompressorFault::None) {
                problems.push_back(std::string("\"compress.dll\" in the pack is not a 32-bit DLL that exports \"") +
                                   pack::kCompressorExport + "\"" +
                                   (blocks ? std::string(" and \"") + pack::kBlockDecoderExport + "\"" : "") +
                                   ": the game cannot expand its pack and runs nothing");
            }
        });
}

int VerifyOne(const std::string& path, uint32_t codePage, std::ostream& out, std::ostream& err) {
    OpenedGame game(path);
    const PackView& view = game.view;
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;
    if (FindImage(game, codePage, bytes, problems)) {
        image::ExeImage image;
        bool parsed = false;
        const std::vector<std::string> found = CheckProgramImage(bytes, image, parsed);
        problems.insert(problems.end(), found.begin(), found.end());
        if (parsed && !IsBareImage(path)) {
            CheckExports(game, image, problems, out);
            const auto carried = [&](const std::string& library) { return FindEntry(view, library) != nullptr; };
            for (const std::string& library : LibrariesNotCarried(image, carried)) {
                game.view.warnings.push_back(NotCarriedWarning(library));
            }
        }
    }
    if (!IsBareImage(path) && !view.noPack) {
        const std::string fault = LauncherPartFault(game);
        if (!fault.empty()) problems.push_back(fault);
        PrintCodePage(game, codePage, out, err);
        if (fault.empty()) PrintLauncherDetails(game, out);
    }
    if (!IsBareImage(path)) CheckCarriedDecompressor(game, problems);
    if (!IsBareImage(path) && !view.noPack) {
        const std::vector<std::string> damage = CheckIntegrity(game.file, view);
        problems.insert(problems.end(), damage.begin(), damage.end());
        if (view.hasRecord && damage.empty()) out << Shown(path) << ": integrity record: the pack matches it\n";
        if (view.hasRecord) out << Shown(path) << ": sealed: " << SealWords(view) << "\n";
        if (!view.hasRecord) out << Shown(path) << ": integrity record: none; a damaged copy would run\n";
    }
    if (!IsBareImage(path)) ReportSignature(path, out, problems);
    if (problems.empty())
        out << Shown(path) << ": no problems found\n";
    else
        err << Shown(path) << ": " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s") << "\n";
    return PrintFindings(game, problems, err);
}

}  // namespace

// Several files in one run: each is reported under its own name.
int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {"--codepage"}, {"--quiet", "--verbose"});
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

}  // namespace kesh::keshpack
