// The emitter's instruction forms: their bytes, the fields left as
// FF FF FF FF, and the references recorded for them.
#include "testkit/x86_emitter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "testkit/program_builder.h"

namespace kesh::testkit {
namespace {

using image::Reference;

// Filler byte: every field that a reference fills later is emitted as four of these, so the
// expected code spells such a field as F, F, F, F.
constexpr uint8_t F = 0xFF;

// One emitter case: the name shown by SCOPED_TRACE, the calls made on a fresh emitter, and the
// exact code and references that Finish must hand back.
struct Form {
    const char* name;
    std::function<void(X86Emitter&)> emit;
    std::vector<uint8_t> bytes;
    // Each entry is {offset, type, value}. The offset is where the four F bytes start in the code.
    // For a label jump, the value is the target's code offset, not a displacement.
    std::vector<Reference> references;
};

// References match only in the same order and count, and each pair is compared field by field on
// offset, type and value.
bool SameReferences(const std::vector<Reference>& a, const std::vector<Reference>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].type != b[i].type || a[i].value != b[i].value) return false;
    }
    return true;
}

TEST(X86Emitter, InstructionForms) {
    // Two-field forms such as the line number record the address field at 2 and the immediate at
    // 6. DropArguments adds 4 bytes per argument to esp, so 3 gives the immediate 12, and 0 emits
    // nothing at all.
    const Form forms[] = {
        {"line number",
         [](X86Emitter& e) { e.StoreLineNumber(7); },
         {0xC7, 0x05, F, F, F, F, F, F, F, F},
         {{2, 3, 16}, {6, 4, 7}}},
        {"push string", [](X86Emitter& e) { e.PushString(3); }, {0x68, F, F, F, F}, {{1, 2, 3}}},
        {"push constant", [](X86Emitter& e) { e.PushConstant(99); }, {0x68, F, F, F, F}, {{1, 4, 99}}},
        {"push data statement", [](X86Emitter& e) { e.PushDataStatement(2); }, {0x68, F, F, F, F}, {{1, 6, 2}}},
        {"push variable", [](X86Emitter& e) { e.PushVariable(20); }, {0xFF, 0x35, F, F, F, F}, {{2, 3, 20}}},
        {"push cell address", [](X86Emitter& e) { e.PushCell(8); }, {0x68, F, F, F, F}, {{1, 3, 8}}},
        {"call function", [](X86Emitter& e) { e.CallFunction(5); }, {0xB8, F, F, F, F, 0xFF, 0xD0}, {{1, 1, 5}}},
        {"drop 3 arguments", [](X86Emitter& e) { e.DropArguments(3); }, {0x83, 0xC4, 12}, {}},
        {"drop none", [](X86Emitter& e) { e.DropArguments(0); }, {}, {}},
        {"load variable", [](X86Emitter& e) { e.LoadVariable(24); }, {0xA1, F, F, F, F}, {{1, 3, 24}}},
        {"store variable", [](X86Emitter& e) { e.StoreVariable(24); }, {0xA3, F, F, F, F}, {{1, 3, 24}}},
        {"add constant",
         [](X86Emitter& e) { e.AddConstant(20, 1); },
         {0x81, 0x05, F, F, F, F, F, F, F, F},
         {{2, 3, 20}, {6, 4, 1}}},
        {"compare constant",
         [](X86Emitter& e) { e.CompareConstant(20, 3); },
         {0x81, 0x3D, F, F, F, F, F, F, F, F},
         {{2, 3, 20}, {6, 4, 3}}},
        {"return", [](X86Emitter& e) { e.Return(); }, {0xC3}, {}},
        {"error test, exit bound later at 20",
         [](X86Emitter& e) {
             // TestRuntimeError emits a 7-byte compare (83 3D, an address field, then zero) and a
             // 6-byte jne (0F 85, with its field at 9), ending at 13. Seven NOPs then put the exit
             // at 20, the value of the second reference.
             const Label exit = e.NewLabel();
             e.TestRuntimeError(exit);
             for (int i = 0; i < 7; ++i) e.Byte(0x90);
             e.Bind(exit);
         },
         {0x83, 0x3D, F, F, F, F, 0x00, 0x0F, 0x85, F, F, F, F, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
         {{2, 3, 4}, {9, 5, 20}}},
        {"backward jump to 0",
         [](X86Emitter& e) {
             // Binding before jumping makes a backward target: the E9 field at 1 records 0, the
             // label's own offset.
             const Label top = e.NewLabel();
             e.Bind(top);
             e.Jump(top);
         },
         {0xE9, F, F, F, F},
         {{1, 5, 0}}},
        {"call and je to labels",
         [](X86Emitter& e) {
             // Call(b) is a forward use, resolved when b is bound at 11. a is bound at 5, just
             // before the je that uses it, so the je's field at 7 records 5.
             const Label a = e.NewLabel();
             const Label b = e.NewLabel();
             e.Call(b);
             e.Bind(a);
             e.JumpIfEqual(a);
             e.Bind(b);
         },
         {0xE8, F, F, F, F, 0x0F, 0x84, F, F, F, F},
         {{1, 5, 11}, {7, 5, 5}}},
    };
    // Each form gets its own emitter, so no labels or bytes carry over from one form to the next.
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        X86Emitter e;
        form.emit(e);
        std::vector<uint8_t> code;
        std::vector<Reference> references;
        e.Finish(code, references);
        EXPECT_EQ(code, form.bytes);
        EXPECT_TRUE(SameReferences(references, form.references));
    }
}

// Finish throws std::logic_error when a label was used but never bound.
TEST(X86Emitter, UnboundLabelIsAnError) {
    X86Emitter e;
    e.Jump(e.NewLabel());
    std::vector<uint8_t> code;
    std::vector<Reference> references;
    EXPECT_THROW(e.Finish(code, references), std::logic_error);
}

TEST(ProgramBuilder, CallAndCheckEndsInTheErrorExit) {
    ProgramBuilder b;
    const uint32_t f = b.AddFunction(1, "?Cls@@YAXXZ");
    // The code is the 10-byte line store, then the call, the error test and its jne, and a ret at
    // 30. The jne is the last instruction with a field, so its reference comes last and targets
    // that ret.
    b.Statement(10);
    b.CallAndCheck(f, 0);
    const image::ExeImage image = b.Build();
    // line (10 bytes), call (7), test (7), jne (6), ret (1)
    ASSERT_EQ(image.code.size(), 31u);
    EXPECT_EQ(image.code.back(), 0xC3);
    const Reference& exit = image.references.back();
    EXPECT_EQ(exit.type, image::kRefCodeTarget);
    EXPECT_EQ(exit.value, 30u);  // the final ret
    // The line store records two references (indices 0 and 1), so index 2 is the call's function
    // field, carrying the number that AddFunction returned.
    EXPECT_EQ(image.references[2].type, image::kRefFunction);
    EXPECT_EQ(image.references[2].value, f);
    // Every recorded field holds FF FF FF FF in the code.
    for (const Reference& r : image.references) {
        // at() makes a field that would run past the code's end fail the test instead of reading
        // beyond it.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(image.code.at(r.offset + i), 0xFF);
    }
}

TEST(ProgramBuilder, DerivedSizes) {
    ProgramBuilder empty;
    // An empty builder yields no code at all, not even a ret, and no variable space.
    EXPECT_TRUE(empty.Build().code.empty());
    EXPECT_EQ(empty.Build().variableSpaceSize, 0u);

    ProgramBuilder b;
    const uint32_t first = b.AddVariable();
    // The first variable takes 4 bytes, since the second starts 4 later. The 8-byte second one
    // then ends the variable space at second + 8.
    const uint32_t second = b.AddVariable(8);
    EXPECT_EQ(first, ProgramBuilder::kFirstVariableOffset);
    EXPECT_EQ(second, first + 4);
    b.AddDataStatement(2, 0, "a");
    b.AddDataStatement(3, 0, "b");
    b.AddDataStatement(1, 7, "c");
    b.SetErrorText(2, "two");
    const image::ExeImage image = b.Build();
    EXPECT_EQ(image.variableSpaceSize, second + 8);
    EXPECT_EQ(image.dataSpaceSize, 30u);
    // Data statements stay in the order they were added. The third one's record holds its first
    // argument at index 0 and its second at index 2.
    EXPECT_EQ(image.dataStatements[2].record[0], 1);
    EXPECT_EQ(image.dataStatements[2].record[2], 7);
    // Setting text 2 grows the list to three entries and fills the lower slots with empty strings.
    ASSERT_EQ(image.errorTexts.size(), 3u);
    EXPECT_EQ(image.errorTexts[0], "");
    EXPECT_EQ(image.errorTexts[2], "two");
    // Build leaves the builder usable: a second build is the same image.
    EXPECT_EQ(image::WriteImage(b.Build()), image::WriteImage(image));
}

}  // namespace
}  // namespace kesh::testkit
