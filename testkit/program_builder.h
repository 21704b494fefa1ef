// Builds program images (_virtual.dat) for the tests and the demo, the way
// the compiler lays them out: every statement stores its line number, every
// library call goes through a resolved address and is followed by a test of
// the runtime error cell and a jump to the error exit.
//
//   ProgramBuilder b;
//   b.Display(1, 640, 480, 32).Title("Demo");
//   b.AddLibrary(1, "orvelcore.dll");
//   b.AddLibrary(2, "TestPlugin.dll");
//   const uint32_t print = b.AddFunction(2, "?Print@@YAXPAD@Z");
//   const uint32_t hello = b.AddString("hello");
//   b.Statement(1);
//   b.Code().PushString(hello);
//   b.CallAndCheck(print, 1);
//   std::vector<uint8_t> bytes = b.Write();
//
// Build ends the code with the program's exit (the error exit label and a
// ret); the statements fall through into it. A builder with no statements and
// no code produces an image with C = 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/exe_image_format.h"
#include "testkit/x86_emitter.h"

namespace kesh::testkit {

class ProgramBuilder {
public:
    // Variables start here: type-3 values 4, 8, 12 and 16 always mean the cells.
    static constexpr uint32_t kFirstVariableOffset = 20;

    ProgramBuilder& Display(uint32_t mode, uint32_t width, uint32_t height, uint32_t depth);
    // Up to 256 bytes; longer text is cut. 256 bytes leave no terminator in the file.
    ProgramBuilder& Title(const std::string& title);

    // Library list, in the order the launcher loads it. Returns the entry's index.
    uint32_t AddLibrary(uint32_t slot, const std::string& name, uint32_t mark = 0);
    // Function table entry: the exact export name in the library of that slot.
    // Returns its index, for CallFunction / CallAndCheck.
    uint32_t AddFunction(uint32_t slot, const std::string& exportName);
    // Dynamic string; returns its index, for PushString.
    uint32_t AddString(const std::string& text);
    // Runtime error text for a number; numbers below it get empty texts.
    void SetErrorText(uint32_t number, const std::string& text);
    // Data statement; record byte 0 = type, bytes 2..5 = value. Returns its index.
    // The data space size follows as 10 x the number of statements.
    uint32_t AddDataStatement(uint8_t type, uint32_t value, const std::string& text);
    // Reserves a variable of size bytes; returns its byte offset.
    uint32_t AddVariable(uint32_t size = 4);
    // Marks a variable as holding an allocation (kind 1 = array, else single).
    void AddAllocation(uint32_t variableOffset, uint32_t kind);
    void SetStructurePatterns(const std::vector<uint8_t>& patterns);

    X86Emitter& Code() { return m_code; }
    // The program's error exit, bound by Build to its final ret.
    Label ErrorExit();

    // A statement starts: stores its line number.
    void Statement(uint32_t line) { m_code.StoreLineNumber(line); }
    // Calls function functionIndex with argumentCount pushed arguments, drops
    // them and jumps to the error exit when the runtime error cell is set.
    void CallAndCheck(uint32_t functionIndex, uint32_t argumentCount);

    // The image as values (tests may change it before writing, to damage it).
    image::ExeImage Build() const;
    std::vector<uint8_t> Write() const { return image::WriteImage(Build()); }

private:
    image::ExeImage m_image;
    X86Emitter m_code;
    Label m_errorExit;
    bool m_hasErrorExit = false;
    uint32_t m_nextVariable = kFirstVariableOffset;
    bool m_hasVariables = false;
};

}  // namespace kesh::testkit
