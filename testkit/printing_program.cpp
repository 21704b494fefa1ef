/*
 * Builds a one-statement program image: a 320x200 window with 32-bit depth and the given title,
 * orvelcore.dll in slot 1, and one call to the print export with one string argument. The call is
 * checked for a runtime error.
 */
#include "testkit/printing_program.h"

#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"

namespace kesh::testkit {

std::vector<uint8_t> PrintingProgram(const std::string& title, const std::string& line, uint32_t statement) {
    ProgramBuilder b;
    b.Display(1, 320, 200, 32).Title(title);
    b.AddLibrary(1, "orvelcore.dll");
    const uint32_t print = b.AddFunction(1, standin::kPrintExport);
    const uint32_t text = b.AddString(line);
    b.Statement(statement);
    b.Code().PushString(text);
    // The one pushed argument is dropped after the call.
    b.CallAndCheck(print, 1);
    return b.Write();
}

}  // namespace kesh::testkit
