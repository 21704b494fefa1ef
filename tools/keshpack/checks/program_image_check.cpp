/*
 * Runs the program image checks that build and verify share. The file's recognised kind and
 * emptiness come first, then parsing. After that come the image's own faults, missing code, the
 * library list and trailing bytes, each as a "program image: " message. LibrariesNotCarried lists
 * the linked libraries the pack lacks. The last three functions phrase a missing core library as a
 * problem and a missing plug-in as a warning.
 */
#include "tools/keshpack/checks/program_image_check.h"

#include <set>

#include "common/printable_text.h"
#include "image/core_interface.h"
#include "image/exe_image_fault_text.h"
#include "image/link_library_list.h"
#include "pack/pack_format.h"
#include "tools/keshpack/checks/file_kind.h"

namespace kesh::keshpack {

namespace {

// What keeps the launcher from linking the list at all, in words; empty when
// nothing does.
std::string LibraryListProblem(const image::ExeImage& image) {
    // slots and names are parallel arrays built from linked. The names point into linked, which
    // stays alive through CheckLibraryList and the use of problem.entry below.
    const std::vector<image::Library> linked = image::LinkedLibraries(image.libraries);
    std::vector<uint32_t> slots;
    std::vector<const char*> names;
    for (const image::Library& library : linked) {
        slots.push_back(library.slot);
        names.push_back(library.name.c_str());
    }
    const image::ListProblem problem =
        image::CheckLibraryList({static_cast<uint32_t>(linked.size()), slots.data(), names.data()});
    const std::string core = kCoreLibraryName;
    switch (problem.kind) {
        case image::ListProblem::None: return "";
        case image::ListProblem::NoCoreLibrary:
            return "its library list names no core library (" + core +
                   ") in a slot that is loaded; the launcher refuses to link it";
        case image::ListProblem::KnownPluginBeforeCore:
            return "library " + std::to_string(problem.entry) + " \"" + PrintableText(names[problem.entry]) +
                   "\" is listed before the core library (" + core + "); the launcher refuses to link it";
    }
    // Reached only for a problem kind that the switch does not name.
    return "";
}

}  // namespace

std::vector<std::string> CheckProgramImage(const std::vector<uint8_t>& bytes, image::ExeImage& image, bool& parsed) {
    // parsed is reset first, so every early return leaves it false. image is meaningful to callers
    // only when parsed is true.
    parsed = false;
    // A picture or a program starts with bytes that may well read as a
    // (senseless) image: its kind is the true reason.
    const std::string kind = RecognisedFileKind(bytes.data(), bytes.size());
    if (!kind.empty()) return {"program image: it is " + kind + ", not a program image"};
    // Empty bytes read as an image of zeros, which runs nothing.
    if (bytes.empty()) return {"program image: it is empty (0 bytes); the game would start and end at once"};
    image::ParseReport report;
    if (image::ParseImage(bytes.data(), bytes.size(), image, &report) != image::ParseResult::Ok) {
        return {"program image: " + image::DescribeParseFailure(report)};
    }
    // From here image holds the parsed bytes. The later checks all add to one list rather than
    // stopping at the first problem.
    parsed = true;
    std::vector<std::string> problems;
    for (const auto& fault : image::CheckImage(image)) {
        // Faults that the loader refuses get a note appended; other faults are reported without
        // it.
        problems.push_back(std::string("program image: ") + image::DescribeFault(image, fault) +
                           (image::RefusesLoad(fault.fault) ? " (the launcher refuses this image)" : ""));
    }
    if (image.code.empty()) {
        problems.push_back("program image: it holds no code; the game would start and end without running anything");
    }
    const std::string list = LibraryListProblem(image);
    if (!list.empty()) problems.push_back("program image: " + list);
    // trailingBytes comes from the parse report and counts the bytes past the last field. They are
    // reported, but they do not stop the other checks.
    if (report.trailingBytes != 0) {
        problems.push_back("program image: " + std::to_string(report.trailingBytes) + " bytes after its last field");
    }
    return problems;
}

std::vector<std::string> LibrariesNotCarried(const image::ExeImage& image,
                                             const std::function<bool(const std::string&)>& carried) {
    std::vector<std::string> missing;
    std::set<std::string> seen;
    for (const auto& library : image::LinkedLibraries(image.libraries)) {
        const char* name = library.name.c_str();
        // Slot numbers above kLastSlotId, the EXE entry and the model converters are never passed
        // to carried.
        if (library.slot > image::kLastSlotId || image::IsExeEntry(name) || image::IsModelConverter(name)) continue;
        const std::string lower =
            pack::LowerCaseName(reinterpret_cast<const uint8_t*>(library.name.data()), library.name.size());
        // Names are compared lowercased, so "A.dll" and "a.DLL" are reported once, under the
        // spelling met first. A repeat is skipped before carried is asked about it.
        if (!seen.insert(lower).second || carried(library.name)) continue;
        missing.push_back(library.name);
    }
    return missing;
}

bool IsCoreLibraryName(const std::string& library) { return image::IsCoreLibrary(library.c_str()); }

std::string CoreNotCarriedProblem(const std::string& library) {
    const std::string name = PrintableText(library);
    return "the program image lists " + name + ", the core library, but the pack does not carry it: the game " +
           "cannot start on a player's machine; add it as a FILE (" + name + " or " + name + "=PATH)";
}

std::string NotCarriedWarning(const std::string& library) {
    const std::string name = PrintableText(library);
    return "the program image lists " + name + " but the pack does not carry it: add it as a FILE (" + name +
           "=PATH), or the player's machine must have it in the folder the game is started from, or in "
           "..\\plugins-user or ..\\plugins-licensed beside the game's work folder";
}

}  // namespace kesh::keshpack
