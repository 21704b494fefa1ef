/*
 * Resolving a table of references into 32-bit values, writing them into a code block, and filling
 * a data space from 10-byte records, driven by reference tables assembled in memory. Tables keeps
 * parallel vectors of offset, type and value plus a function table and two string addresses, and
 * View hands them out as raw pointers in a ReferenceTables. Lookup plays the system's search for
 * an export by slot and name. A test resolves first and then passes the same view and Resolution
 * to PatchCode, which writes each value at its offset.
 */
#include "image/reference_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "image/exe_image_format.h"

namespace {

using namespace kesh::image;

// kRefCell offsets 4, 8, 12 and 16 resolve to these four addresses in this order; any other offset
// is a variable.
constexpr CellAddresses kCells{0x1004, 0x2008, 0x300C, 0x4010};
// A variable reference resolves to kVariables plus its offset, e.g. 20 gives 0x50014.
constexpr uint32_t kVariables = 0x50000;
// Data records are 10 bytes apart, so record 3 resolves to kData + 30.
constexpr uint32_t kData = 0x60000;

// A reference table built by code, with a function table and two strings.
struct Tables {
    // Parallel vectors: index i of each describes reference i.
    std::vector<uint32_t> offsets, types, values;
    std::vector<uint32_t> functionSlots;
    // functionNameTexts owns the names; functionNames holds pointers into them and is rebuilt in
    // View, because adding a name can reallocate the vector and move short strings, leaving
    // earlier c_str pointers stale.
    std::vector<std::string> functionNameTexts;
    std::vector<const char*> functionNames;
    std::vector<uint32_t> stringAddresses{0x7000, 0x7100};

    void Add(uint32_t offset, uint32_t type, uint32_t value) {
        offsets.push_back(offset);
        types.push_back(type);
        values.push_back(value);
    }
    // Returns the new function's index, the value a kRefFunction reference uses to name it.
    uint32_t Function(uint32_t slot, const std::string& name) {
        functionSlots.push_back(slot);
        functionNameTexts.push_back(name);
        return static_cast<uint32_t>(functionSlots.size() - 1);
    }
    // The returned tables point into this object's vectors, so they hold only until the next Add
    // or Function call and only while the object lives.
    ReferenceTables View() {
        functionNames.clear();
        for (const std::string& n : functionNameTexts) functionNames.push_back(n.c_str());
        ReferenceTables t;
        t.count = static_cast<uint32_t>(offsets.size());
        t.offsets = offsets.data();
        t.types = types.data();
        t.values = values.data();
        t.functionCount = static_cast<uint32_t>(functionSlots.size());
        t.functionSlots = functionSlots.data();
        t.functionNames = functionNames.data();
        t.stringCount = static_cast<uint32_t>(stringAddresses.size());
        t.stringAddresses = stringAddresses.data();
        t.cells = kCells;
        t.variableSpace = kVariables;
        t.dataSpace = kData;
        return t;
    }
};

// Slot 1 exports "Print" at 0xA000 and nothing else; slot 2 has no module.
FunctionLookup Lookup(uint32_t slot, const char* name) {
    // Only slot 1 has a module; for any other slot the name is not even compared.
    if (slot == 1) {
        if (std::string(name) == "Print") return {FunctionLookup::Found, 0xA000};
        return {FunctionLookup::NotFound, 0};
    }
    return {FunctionLookup::NoModule, 0};
}

TEST(ReferenceResolution, EachTypeResolvesToItsValue) {
    struct Case {
        uint32_t type, value, expected;
        const char* why;
    };
    Tables t;
    t.Function(1, "Print");
    t.Function(2, "DHookR");
    t.Function(2, "DHookS");
    t.Function(2, "DHookJ");
    t.Function(2, "Other");
    // Lookup would report NoModule for slot 300 anyway; the expected 0 holds whatever the name,
    // since slots above 255 are never passed to the lookup.
    t.Function(300, "Print");
    // Cases are added in order, so resolved[i] belongs to cases[i]. The DHook names in slot 2
    // resolve to 0, the same as any other name in a slot without a module.
    const Case cases[] = {
        {kRefFunction, 0, 0xA000, "an export of a loaded library"},
        {kRefFunction, 1, 0, "DHookR in a slot without module"},
        {kRefFunction, 2, 0, "DHookS in a slot without module"},
        {kRefFunction, 3, 0, "DHookJ in a slot without module"},
        {kRefFunction, 4, 0, "another name in a slot without module stays unresolved: 0"},
        {kRefFunction, 5, 0, "a slot above 255 has no module, whatever the name"},
        {kRefString, 0, 0x7000, "first dynamic string"},
        {kRefString, 1, 0x7100, "second dynamic string"},
        {kRefCell, 4, kCells.runtimeError, "runtime error cell"},
        {kRefCell, 8, kCells.escape, "escape cell"},
        {kRefCell, 12, kCells.breakOut, "break-out cell"},
        {kRefCell, 16, kCells.errorLine, "error line cell"},
        {kRefCell, 0, kVariables, "variable at offset 0 is the space's start"},
        {kRefCell, 20, kVariables + 20, "a variable"},
        {kRefCell, 5, kVariables + 5, "an offset beside a cell is a variable"},
        {kRefConstant, 0xDEADBEEF, 0xDEADBEEF, "a constant"},
        {kRefCodeTarget, 3786, 3786, "a code target before adjustment"},
        {kRefDataStatement, 0, kData, "first data record"},
        {kRefDataStatement, 3, kData + 30, "fourth data record"},
        {0, 77, 0, "type 0 stays unresolved: 0"},
        {7, 77, 0, "type 7 stays unresolved: 0"},
    };
    // Every reference sits at offset 0; only resolved values are checked here, nothing is patched.
    for (const Case& c : cases) t.Add(0, c.type, c.value);
    const Resolution r = ResolveReferences(t.View(), Lookup);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.resolved.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(r.resolved[i], cases[i].expected) << cases[i].why;
}

// Slot 256 is one past 255; the lambda records any call and would answer Found, so a nonzero
// result or a set flag would show the lookup was made.
TEST(ReferenceResolution, SlotsAboveTheLastAreNeverLookedUp) {
    Tables t;
    t.Function(256, "Print");
    t.Add(0, kRefFunction, 0);
    bool asked = false;
    const Resolution r = ResolveReferences(t.View(), [&](uint32_t, const char*) {
        asked = true;
        return FunctionLookup{FunctionLookup::Found, 1};
    });
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(asked);
    EXPECT_EQ(r.resolved[0], 0u);
}

// Of several failures, the test expects one to be reported: a missing string leaves the pass
// running so a later failure replaces it, while a missing function stops the pass at once.
TEST(ReferenceResolution, FailuresAndWhichOneIsReported) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> refs;  // type, value
        ResolutionFailure::Kind kind;
        uint32_t reference;
        uint32_t value;
        const char* why;
    };
    const Case cases[] = {
        {{{kRefFunction, 0}, {kRefFunction, 1}, {kRefConstant, 1}},
         ResolutionFailure::MissingFunction,
         1,
         1,
         "a missing export"},
        {{{kRefString, 5}, {kRefConstant, 1}}, ResolutionFailure::MissingString, 0, 5, "a missing string"},
        {{{kRefString, 2}, {kRefFunction, 1}},
         ResolutionFailure::MissingFunction,
         1,
         1,
         "a missing string, then a missing function: the function is named"},
        {{{kRefString, 2}, {kRefString, 9}}, ResolutionFailure::MissingString, 1, 9, "the later string is named"},
        {{{kRefFunction, 1}, {kRefString, 9}},
         ResolutionFailure::MissingFunction,
         0,
         1,
         "a missing function ends the pass: a later string is not met"},
        {{{kRefFunction, 2}}, ResolutionFailure::FunctionOutOfRange, 0, 2, "index equal to the count"},
        {{{kRefFunction, 0xFFFFFFFF}}, ResolutionFailure::FunctionOutOfRange, 0, 0xFFFFFFFF, "index far beyond"},
    };
    for (const Case& c : cases) {
        Tables t;
        // Both functions use slot 1: index 0 ("Print") is found, index 1 ("Missing") gets
        // NotFound, so index 2 equals the count and is out of range.
        t.Function(1, "Print");
        t.Function(1, "Missing");
        for (const auto& [type, value] : c.refs) t.Add(0, type, value);
        const Resolution r = ResolveReferences(t.View(), Lookup);
        EXPECT_EQ(r.failure.kind, c.kind) << c.why;
        EXPECT_EQ(r.failure.reference, c.reference) << c.why;
        EXPECT_EQ(r.failure.value, c.value) << c.why;
        // The slot is only checked for a missing function, the one kind where a lookup was made.
        if (c.kind == ResolutionFailure::MissingFunction) {
            EXPECT_EQ(r.failure.slot, 1u) << c.why;
        }
    }
}

TEST(ReferenceResolution, PatchingWritesEveryWordAndAdjustsJumps) {
    Tables t;
    t.Function(1, "Print");
    // A code target is made relative to the end of its 4-byte field: value - offset - 4.
    t.Add(36, kRefCodeTarget, 3786);  // becomes 3786 - 36 - 4 = 3746
    t.Add(0, kRefFunction, 0);
    // Negative results wrap: 0 - 4 - 4 = -8, stored as 0xFFFFFFF8.
    t.Add(4, kRefCodeTarget, 0);  // a jump backwards to the start: 0 - 4 - 4
    t.Add(8, 9, 1);               // unknown type: 0 is written
    // Filled with 0xFF so that any byte PatchCode leaves alone can be told apart.
    std::vector<uint8_t> code(40, 0xFF);
    const ReferenceTables view = t.View();
    const Resolution r = ResolveReferences(view, Lookup);
    ASSERT_TRUE(r.ok());
    // The same view that produced r must be passed, since the Resolution holds values but the
    // offsets come from the view.
    PatchCode(code.data(), 40, view, r);
    EXPECT_EQ(kesh::LoadU32(&code[36]), 3746u);
    EXPECT_EQ(kesh::LoadU32(&code[0]), 0xA000u);
    EXPECT_EQ(kesh::LoadU32(&code[4]), static_cast<uint32_t>(-8));
    EXPECT_EQ(kesh::LoadU32(&code[8]), 0u);
    EXPECT_EQ(kesh::LoadU32(&code[12]), 0xFFFFFFFFu) << "bytes without a reference are untouched";
}

TEST(ReferenceResolution, FieldsOutsideTheCodeAreNeverWritten) {
    struct Case {
        uint32_t offset;
        bool written;
    };
    // A 16-byte code block inside a larger buffer, so that a stray write shows.
    const Case cases[] = {{12, true}, {13, false}, {16, false}, {0xFFFFFFFE, false}, {0xFFFFFFFC, false}};
    for (const Case& c : cases) {
        Tables t;
        t.Add(c.offset, kRefConstant, 0x11223344);
        std::vector<uint8_t> buffer(32, 0xEE);
        const ReferenceTables view = t.View();
        PatchCode(buffer.data(), 16, view, ResolveReferences(view, Lookup));
        // Bytes 16 to 31 lie outside the code block and must keep their 0xEE.
        for (size_t i = 16; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "offset " << c.offset;
        EXPECT_EQ(kesh::LoadU32(&buffer[12]) == 0x11223344u, c.written) << "offset " << c.offset;
    }
    // WordInside(offset, size) holds only when all four bytes from offset lie within size bytes: 4
    // is enough, 3 and 0 are not.
    EXPECT_TRUE(WordInside(0, 4));
    EXPECT_FALSE(WordInside(0, 3));
    EXPECT_FALSE(WordInside(0, 0));
}

TEST(ReferenceResolution, DataSpaceGetsRecordsAndTextAddresses) {
    // Three records: text, number, text. Bytes 1 and 6..9 are carried through.
    std::vector<uint8_t> records(31, 0);
    for (size_t i = 0; i < 30; ++i) records[i] = static_cast<uint8_t>(0x40 + i);
    records[0] = 2;
    records[10] = 1;
    records[20] = 2;
    const std::vector<uint32_t> texts{0xAAAA0000, 0xBBBB0000, 0xCCCC0000};
    // 0xCD marks every byte FillDataSpace fails to write.
    std::vector<uint8_t> space(30, 0xCD);
    FillDataSpace(space.data(), 30, records.data(), 3, texts.data());
    // Text addresses are picked by record index, not by count of text records: record 2 gets
    // texts[2] (0xCCCC0000), and texts[1] goes unused because record 1 is a number.
    EXPECT_EQ(kesh::LoadU32(&space[2]), 0xAAAA0000u);
    EXPECT_EQ(kesh::LoadU32(&space[12]), kesh::LoadU32(&records[12])) << "a number record keeps its bytes";
    EXPECT_EQ(kesh::LoadU32(&space[22]), 0xCCCC0000u);
    // Type bytes, byte 1 and bytes 6 to 9 of each record are copied unchanged.
    for (size_t i : {0u, 1u, 6u, 7u, 8u, 9u, 10u, 11u, 16u, 21u, 29u}) EXPECT_EQ(space[i], records[i]) << i;
    // The text address goes only into the space; the records buffer is read, never written.
    EXPECT_EQ(records[2], 0x42) << "the records themselves keep the file's bytes";
}

TEST(ReferenceResolution, DataSpaceOfAnotherSizeIsNeverPassed) {
    // Twenty-one bytes all set to 2, so records 0 and 1 (bytes 0 and 10) are both text.
    std::vector<uint8_t> records(21, 2);  // two text records
    const std::vector<uint32_t> texts{0x11111111, 0x22222222};
    struct Case {
        uint32_t spaceSize;
        bool secondWritten;
    };
    // Smaller: the second record does not fit; larger: the rest is zeroed.
    for (const Case c : {Case{20, true}, Case{15, false}, Case{12, false}, Case{6, false}, Case{40, true}}) {
        std::vector<uint8_t> buffer(64, 0xEE);
        FillDataSpace(buffer.data(), c.spaceSize, records.data(), 2, texts.data());
        // Nothing past spaceSize is touched, whatever that size.
        for (size_t i = c.spaceSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << c.spaceSize;
        // The first word is checked only when the whole first record, bytes 0 to 9, lies inside
        // the space.
        if (c.spaceSize >= 10) {
            EXPECT_EQ(kesh::LoadU32(&buffer[2]), 0x11111111u) << c.spaceSize;
        }
        // The second word is checked only when bytes 12 to 15 lie inside the space, so reading
        // them looks at no byte that should stay 0xEE.
        if (c.spaceSize >= 16) {
            EXPECT_EQ(kesh::LoadU32(&buffer[12]) == 0x22222222u, c.secondWritten) << c.spaceSize;
        }
        // Space beyond the two records, from byte 20 to spaceSize, must be zero.
        for (size_t i = 20; i < c.spaceSize; ++i) EXPECT_EQ(buffer[i], 0) << c.spaceSize;
    }
}

}  // namespace
