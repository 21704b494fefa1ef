// Shared by the image tests: a program image that uses every table, and
// field-for-field comparison.
#pragma once

#include <gtest/gtest.h>

#include "image/exe_image_fault_text.h"
#include "image/exe_image_format.h"
#include "testkit/program_builder.h"

namespace kesh::image::test {

// Every table non-empty, a string of length 0 among the texts, non-zero marks.
inline testkit::ProgramBuilder FullProgram() {
    testkit::ProgramBuilder b;
    // The display mode, size, depth and title all differ from zero, so a field that is dropped or
    // swapped cannot compare equal by chance.
    b.Display(4, 640, 480, 32).Title("Full program");
    b.AddLibrary(2, "orvelcore.dll", 7);
    // A mark of 0xFFFFFFFF puts the largest 32-bit value through the writer and the parser.
    b.AddLibrary(1, "OrvelSetupDebug.dll", 0xFFFFFFFF);
    // Slot 300 is outside the 0..255 range that LinkBench's table of plug-in handles covers; this
    // entry is given no mark argument.
    b.AddLibrary(300, "EXE");
    const uint32_t print = b.AddFunction(1, "?Print@@YAXPAD@Z");
    const uint32_t cls = b.AddFunction(2, "?Cls@@YAXXZ");
    const uint32_t hello = b.AddString("hello");
    // This is the zero-length entry the function's comment promises: a string table read or
    // written by a terminator alone would lose or shift it.
    b.AddString("");
    b.SetErrorText(3, "Array does not exist");
    b.AddDataStatement(2, 0, "data text");
    // Record 42 with empty text, beside record 0 with text above, so neither field can stand in
    // for the other.
    b.AddDataStatement(1, 42, "");
    const uint32_t counter = b.AddVariable();
    const uint32_t array = b.AddVariable();
    // Allocations are listed array first and counter second, the reverse of the order the
    // variables were made in. ExpectSameImage compares them index by index, so any reordering in a
    // round trip shows up.
    b.AddAllocation(array, 1);
    b.AddAllocation(counter, 0);
    // The zero in the middle means the pattern table cannot be read back as zero-terminated text
    // without losing the 5.
    b.SetStructurePatterns({1, 2, 3, 0, 5});

    testkit::X86Emitter& code = b.Code();
    b.Statement(1);
    // Trace of the loop: counter starts at 0 and gains 1 per pass, and the jump back is taken
    // while it differs from 3, so the body runs three times.
    code.StoreConstant(counter, 0);
    const testkit::Label loop = code.NewLabel();
    code.Bind(loop);
    b.Statement(2);
    code.PushString(hello);
    b.CallAndCheck(print, 1);
    // Pushes data statement 1 and drops it at once, with no call. This puts a data-statement
    // operand into the code, and DamagedImages needs a reference of type kRefDataStatement to
    // exist.
    code.PushDataStatement(1);
    code.DropArguments(1);
    b.CallAndCheck(cls, 0);
    code.AddConstant(counter, 1);
    code.CompareConstant(counter, 3);
    code.JumpIfNotEqual(loop);
    // Returned unbuilt; callers call Build() to get the ExeImage.
    return b;
}

// Fails the running test on the first difference in any field. Tables of records are compared
// record by record, and each message carries the index; tables of plain values are compared whole.
inline void ExpectSameImage(const ExeImage& a, const ExeImage& b) {
    EXPECT_EQ(a.displayMode, b.displayMode);
    EXPECT_EQ(a.displayWidth, b.displayWidth);
    EXPECT_EQ(a.displayHeight, b.displayHeight);
    EXPECT_EQ(a.displayDepth, b.displayDepth);
    EXPECT_EQ(a.title, b.title);
    // ASSERT_EQ returns from this function when the sizes differ, so the loop below never indexes
    // past the shorter table; the fields after it then go unchecked.
    ASSERT_EQ(a.libraries.size(), b.libraries.size());
    for (size_t i = 0; i < a.libraries.size(); ++i) {
        EXPECT_EQ(a.libraries[i].slot, b.libraries[i].slot) << i;
        EXPECT_EQ(a.libraries[i].name, b.libraries[i].name) << i;
        EXPECT_EQ(a.libraries[i].mark, b.libraries[i].mark) << i;
    }
    ASSERT_EQ(a.references.size(), b.references.size());
    for (size_t i = 0; i < a.references.size(); ++i) {
        EXPECT_EQ(a.references[i].offset, b.references[i].offset) << i;
        EXPECT_EQ(a.references[i].type, b.references[i].type) << i;
        EXPECT_EQ(a.references[i].value, b.references[i].value) << i;
    }
    EXPECT_EQ(a.errorTexts, b.errorTexts);
    EXPECT_EQ(a.code, b.code);
    ASSERT_EQ(a.functions.size(), b.functions.size());
    for (size_t i = 0; i < a.functions.size(); ++i) {
        EXPECT_EQ(a.functions[i].slot, b.functions[i].slot) << i;
        EXPECT_EQ(a.functions[i].name, b.functions[i].name) << i;
    }
    EXPECT_EQ(a.strings, b.strings);
    ASSERT_EQ(a.dataStatements.size(), b.dataStatements.size());
    for (size_t i = 0; i < a.dataStatements.size(); ++i) {
        EXPECT_EQ(a.dataStatements[i].record, b.dataStatements[i].record) << i;
        EXPECT_EQ(a.dataStatements[i].text, b.dataStatements[i].text) << i;
    }
    EXPECT_EQ(a.variableSpaceSize, b.variableSpaceSize);
    EXPECT_EQ(a.dataSpaceSize, b.dataSpaceSize);
    ASSERT_EQ(a.allocations.size(), b.allocations.size());
    for (size_t i = 0; i < a.allocations.size(); ++i) {
        EXPECT_EQ(a.allocations[i].offset, b.allocations[i].offset) << i;
        EXPECT_EQ(a.allocations[i].kind, b.allocations[i].kind) << i;
    }
    EXPECT_EQ(a.structurePatterns, b.structurePatterns);
}

// One damaged image and what must be said about it: a parse failure in a
// field, or the first fault that refuses the load.
struct DamagedImage {
    std::string why;
    std::vector<uint8_t> bytes;
    bool parseFails = false;
    // field is looked at only in the parseFails cases; fault and index describe the expected load
    // fault in the others.
    Field field = Field::DisplayMode;
    Fault fault = Fault::ReferenceOutsideCode;
    size_t index = 0;
    std::string words;  // what the pack tool must say about it
};

// Parses the bytes with a report and returns the byte offset where the parser met the field. The
// bytes must parse: a failure is recorded as a test failure, and the offset is still read from the
// report.
inline size_t FieldOffset(const std::vector<uint8_t>& bytes, Field field) {
    ExeImage image;
    ParseReport report;
    EXPECT_EQ(ParseImage(bytes.data(), bytes.size(), image, &report), ParseResult::Ok);
    return report.fieldOffsets[static_cast<size_t>(field)];
}

// Takes the vector by value and returns the patched copy, with the value written little-endian;
// 0x0FFFFFFF becomes FF FF FF 0F.
inline std::vector<uint8_t> PatchU32(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    // at() throws std::out_of_range before any byte is written when the four bytes do not fit.
    bytes.at(offset + 3);
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 3] = static_cast<uint8_t>(value >> 24);
    return bytes;
}

// Returns the index of the first reference with that type. When there is none, it records a test
// failure and returns 0, so the caller goes on with reference 0.
inline size_t ReferenceOfType(const ExeImage& image, uint32_t type) {
    for (size_t i = 0; i < image.references.size(); ++i) {
        if (image.references[i].type == type) return i;
    }
    ADD_FAILURE() << "no reference of type " << type;
    return 0;
}

// The full program with one fault each: every count too large for the file,
// a field or string cut off, and each broken invariant that linking would
// turn into a write outside its block.
inline std::vector<DamagedImage> DamagedImages() {
    // Every case below starts from this one image and its bytes, so the offsets that FieldOffset
    // reports hold for all of them.
    const ExeImage good = FullProgram().Build();
    const std::vector<uint8_t> bytes = WriteImage(good);
    std::vector<DamagedImage> cases;

    // Each row patches a count and names the field that the count governs; that governed field is
    // where the parse must fail.
    const struct {
        const char* why;
        Field count;
        Field governed;
        uint32_t value;
    } counts[] = {
        {"library count too large", Field::LibraryCount, Field::LibrarySlots, 0x0FFFFFFF},
        {"reference count too large", Field::ReferenceCount, Field::ReferenceOffsets, 0x0FFFFFFF},
        {"reference count wraps when multiplied by 4", Field::ReferenceCount, Field::ReferenceOffsets, 0xFFFFFFFF},
        {"error text count too large", Field::ErrorTextCount, Field::ErrorTexts, 0x0FFFFFFF},
        {"code size too large", Field::CodeSize, Field::Code, 0x0FFFFFFF},
        {"function count too large", Field::FunctionCount, Field::FunctionSlots, 0x0FFFFFFF},
        {"dynamic string count too large", Field::StringCount, Field::Strings, 0x0FFFFFFF},
        {"data statement count too large", Field::DataCount, Field::DataRecords, 0x0FFFFFFF},
        {"allocation count too large", Field::AllocationCount, Field::AllocationOffsets, 0x0FFFFFFF},
        {"structure pattern size too large", Field::PatternSize, Field::Patterns, 0x0FFFFFFF},
        {"library name longer than the file", Field::LibraryNames, Field::LibraryNames, 0x7FFFFFFF},
    };
    for (const auto& c : counts) {
        DamagedImage d;
        d.why = c.why;
        d.bytes = PatchU32(bytes, FieldOffset(bytes, c.count), c.value);
        d.parseFails = true;
        d.field = c.governed;
        // Only the start of the message, up to "at file offset", is fixed here.
        d.words = std::string("the ") + FieldName(c.governed) + " at file offset";
        cases.push_back(d);
    }

    // The code size one above what the rest of the file holds: at the limit.
    {
        const size_t at = FieldOffset(bytes, Field::CodeSize);
        DamagedImage d;
        d.why = "code size one byte above the rest of the file";
        // The code starts 4 bytes after its size field, so bytes.size() - at - 4 bytes are left
        // for it. With a 1000-byte file and the size at offset 200, 796 bytes remain, and the size
        // written is 797.
        d.bytes = PatchU32(bytes, at, static_cast<uint32_t>(bytes.size() - at - 4 + 1));
        d.parseFails = true;
        d.field = Field::Code;
        d.words = "the code at file offset " + std::to_string(at + 4) + " need " +
                  std::to_string(bytes.size() - at - 4 + 1) + " bytes, but only " +
                  std::to_string(bytes.size() - at - 4) + " are left";
        cases.push_back(d);
    }
    {
        DamagedImage d;
        d.why = "file cut inside the first library name";
        d.bytes = bytes;
        // Keeps the 4-byte length and 3 characters of the first name; the first library listed,
        // orvelcore.dll, is longer than that.
        d.bytes.resize(FieldOffset(bytes, Field::LibraryNames) + 4 + 3);
        d.parseFails = true;
        d.field = Field::LibraryNames;
        d.words = "the library names at file offset";
        cases.push_back(d);
    }
    {
        DamagedImage d;
        d.why = "file cut inside the code size";
        d.bytes = bytes;
        // Two of the four bytes of the code size remain.
        d.bytes.resize(FieldOffset(bytes, Field::CodeSize) + 2);
        d.parseFails = true;
        d.field = Field::CodeSize;
        d.words = "the code size at file offset";
        cases.push_back(d);
    }

    // The changed image is written again by WriteImage, so its bytes parse: parseFails stays
    // false, and the fault is to be found only when the image is checked for loading. change is a
    // plain function pointer, so only lambdas that capture nothing fit.
    auto invariant = [&](const char* why, Fault fault, size_t index, std::string words, void (*change)(ExeImage&)) {
        ExeImage image = good;
        change(image);
        DamagedImage d;
        d.why = why;
        d.words = words;
        d.bytes = WriteImage(image);
        d.fault = fault;
        d.index = index;
        cases.push_back(d);
    };
    const std::string codeSize = std::to_string(good.code.size());
    // The 4-byte field covers code.size() - 3 up to code.size(), one byte past the end; with 100
    // bytes of code, the offset is 97 and byte 100 lies outside. The image must have at least four
    // references.
    invariant("reference field runs past the code by one byte", Fault::ReferenceOutsideCode, 3,
              "reference 3 (type " + std::to_string(good.references[3].type) + ", at code offset " +
                  std::to_string(good.code.size() - 3) + "): its 4-byte field runs past the end of the code (" +
                  codeSize + " bytes)",
              [](ExeImage& i) { i.references[3].offset = static_cast<uint32_t>(i.code.size() - 3); });
    invariant("reference far outside the code", Fault::ReferenceOutsideCode, 0,
              "reference 0 (type " + std::to_string(good.references[0].type) +
                  ", at code offset 4294967294): its 4-byte field runs past the end of the code",
              [](ExeImage& i) { i.references[0].offset = 0xFFFFFFFE; });
    invariant("type-6 value equal to the number of data statements", Fault::DataStatementOutOfRange,
              ReferenceOfType(good, kRefDataStatement),
              "reference " + std::to_string(ReferenceOfType(good, kRefDataStatement)) + " (type 6, at code offset " +
                  std::to_string(good.references[ReferenceOfType(good, kRefDataStatement)].offset) +
                  "): names data statement 2, but the program has 2",
              [](ExeImage& i) {
                  // dataStatements.size() is 2 here, one past the last valid index, 1; the message
                  // names both numbers.
                  i.references[ReferenceOfType(i, kRefDataStatement)].value =
                      static_cast<uint32_t>(i.dataStatements.size());
              });
    invariant("allocation runs past the variable space by one byte", Fault::AllocationOutsideVariables, 1,
              "variable allocation 1 at offset " + std::to_string(good.variableSpaceSize - 3) +
                  " lies outside the variable space (" + std::to_string(good.variableSpaceSize) + " bytes)",
              [](ExeImage& i) { i.allocations[1].offset = i.variableSpaceSize - 3; });
    invariant("data space size other than 10 x D", Fault::DataSpaceSizeMismatch, 0,
              "data space size is 30 bytes, but 2 data statements need 20",
              [](ExeImage& i) { i.dataSpaceSize = 10 * static_cast<uint32_t>(i.dataStatements.size()) + 10; });
    return cases;
}

}  // namespace kesh::image::test
