// dump: what a program image holds, read from a game's pack or a bare
// ".dat" file, for a game maker who wants to see what the launcher will run.
#include <algorithm>
#include <iomanip>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/printable_text.h"
#include "image/exe_image_fault_text.h"
#include "image/exe_image_format.h"
#include "pack/pack_format.h"
#include "tools/keshpack/system/code_page.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/game/opened_game.h"
#include "tools/keshpack/game/pack_view.h"

namespace kesh::keshpack {

namespace {

// Names each reference type the image format defines. Any other value still gets its line in the
// dump, as "unknown", so no count is dropped.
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

// Prints a summary of the image, then its libraries, its functions, and a count of references per
// type. view is null for a bare image, and only then is the "in the pack" note left off each
// library.
void DumpImage(const image::ExeImage& image, const PackView* view, std::ostream& out) {
    // title is a byte buffer that may hold no zero byte. The text runs to the first zero, or over
    // the whole buffer when std::find returns end().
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
        // The name kExeLibraryName is skipped, compared without regard to case, so it is never
        // looked up. Every other library is looked up with FindEntry to show whether the pack
        // carries it.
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
    // A std::map keeps its keys sorted, so the lines come out by type number. References of types
    // 5, 2, 5 print "type 2 ...: 1" and then "type 5 ...: 2".
    std::map<uint32_t, size_t> byType;
    for (const auto& reference : image.references) ++byType[reference.type];
    out << "references by type:\n";
    for (const auto& [type, count] : byType) {
        out << "  type " << type << " (" << TypeName(type) << "): " << count << "\n";
    }
}

}  // namespace

// dump's option set is empty, so any option is a UsageError. The one FILE operand is opened, and
// the program image is found with the default code page. When FindImage fails, the result is
// whatever PrintProblems returns; a parse failure returns kExitProblems. Nothing is written to out
// in either case.
int DumpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    OpenedGame game(OneOperand(ParseCommandArguments(args), "file"));
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;
    if (!FindImage(game, kDefaultCodePage, bytes, problems)) return PrintProblems(problems, err);
    image::ExeImage image;
    image::ParseReport report;
    if (image::ParseImage(bytes.data(), bytes.size(), image, &report) != image::ParseResult::Ok) {
        err << "problem: program image: " << image::DescribeParseFailure(report) << "\n";
        return kExitProblems;
    }
    // A bare .dat file has no pack in which to look up libraries, so a null view is passed.
    DumpImage(image, IsBareImage(game.path) ? nullptr : &game.view, out);
    return kExitOk;
}

}  // namespace kesh::keshpack
