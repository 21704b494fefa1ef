// The image format: writer-to-reader round trips, reading a file that ends at
// a field boundary, refusing damaged files, and the rules the pack tool checks.
#include "image/exe_image_format.h"
#include "image/exe_image_fault_text.h"

#include <gtest/gtest.h>

#include "common/byte_cursor.h"
#include "tests/image/image_test_support.h"

namespace kesh::image {
namespace {

using test::DamagedImages;
using test::ExpectSameImage;
using test::FieldOffset;
using test::FullProgram;
using test::PatchU32;

// This wrapper passes a vector's data and size to ParseImage. The report is optional and null by
// default.
ParseResult Parse(const std::vector<uint8_t>& bytes, ExeImage& image, ParseReport* report = nullptr) {
    return ParseImage(bytes.data(), bytes.size(), image, report);
}

TEST(ImageFormat, RoundTripKeepsEveryField) {
    const ExeImage written = FullProgram().Build();
    const std::vector<uint8_t> bytes = WriteImage(written);
    ExeImage read;
    ParseReport report;
    ASSERT_EQ(Parse(bytes, read, &report), ParseResult::Ok);
    ExpectSameImage(written, read);
    // An end offset equal to the file size means the parser consumed every byte, with nothing left
    // over.
    EXPECT_EQ(report.endOffset, bytes.size());
    EXPECT_EQ(report.trailingBytes, 0u);
    // The library count always sits at a fixed offset, because the display fields and the title
    // before it have fixed sizes.
    EXPECT_EQ(report.fieldOffsets[static_cast<size_t>(Field::LibraryCount)], kLibraryCountOffset);
    // gtest builds the message only when the check fails, so front() is reached only when the
    // fault list is non-empty.
    EXPECT_TRUE(CheckImage(read).empty()) << DescribeFault(read, CheckImage(read).front());
    // Writing the parsed image again gives back the same bytes.
    EXPECT_EQ(WriteImage(read), bytes);
}

TEST(ImageFormat, FileLengthIsTheSumOfTheFields) {
    // 4 display u32, the title, and the 11 counts and sizes of an empty image.
    EXPECT_EQ(WriteImage(ExeImage{}).size(), 16 + kTitleSize + 11 * 4);
    ExeImage one;
    one.libraries.push_back({1, "ab", 0});      // 4 + (4 + 2) + 4
    one.dataStatements.push_back({{}, "xyz"});  // 10 + (4 + 3)
    // Each entry adds only its own bytes, 14 and 17, on top of the fixed length of an empty image.
    // The 11 counts stay at 44 bytes.
    EXPECT_EQ(WriteImage(one).size(), 16 + kTitleSize + 11 * 4 + 14 + 17);
}

TEST(ImageFormat, TitleOfAllNonZeroBytesReadsWhole) {
    testkit::ProgramBuilder b;
    b.Title(std::string(300, 'T'));
    ExeImage read;
    ASSERT_EQ(Parse(b.Write(), read), ParseResult::Ok);
    // Every title byte that was read is 'T', so no byte was dropped or zeroed even at the title's
    // limit.
    for (uint8_t c : read.title) EXPECT_EQ(c, 'T');
}

TEST(ImageFormat, EmptyFileReadsAsAllZero) {
    ExeImage read;
    // Setting displayMode to 9 first shows that parsing resets fields the input never reaches.
    read.displayMode = 9;
    ASSERT_EQ(ParseImage(nullptr, 0, read), ParseResult::Ok);
    ExpectSameImage(ExeImage{}, read);
}

// A file may end where a scalar field begins; a cut anywhere else, or inside
// an array whose count is not 0, is damage.
TEST(ImageFormat, EveryCutIsEitherAFieldBoundaryOrRefused) {
    const std::vector<uint8_t> bytes = FullProgram().Write();
    ExeImage full;
    ParseReport report;
    ASSERT_EQ(Parse(bytes, full, &report), ParseResult::Ok);
    const Field scalars[] = {Field::DisplayMode,       Field::DisplayWidth,   Field::DisplayHeight,
                             Field::DisplayDepth,      Field::Title,          Field::LibraryCount,
                             Field::ReferenceCount,    Field::ErrorTextCount, Field::CodeSize,
                             Field::FunctionCount,     Field::StringCount,    Field::DataCount,
                             Field::VariableSpaceSize, Field::DataSpaceSize,  Field::AllocationCount,
                             Field::PatternSize};
    std::vector<size_t> boundaries;
    // The report gives the offset at which each scalar field starts in the full file, and these
    // are the only accepted cuts.
    for (Field f : scalars) boundaries.push_back(report.fieldOffsets[static_cast<size_t>(f)]);

    size_t accepted = 0;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
        ExeImage read;
        // A cut is a boundary only if it equals one of those offsets. Cut 0 is the start of
        // DisplayMode, the empty-file case.
        const bool boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        EXPECT_EQ(Parse(part, read) == ParseResult::Ok, boundary) << "cut at " << cut;
        if (boundary) ++accepted;
    }
    // Exactly one cut is accepted for each of the 16 scalar fields, so no two fields share an
    // offset.
    EXPECT_EQ(accepted, std::size(scalars));
}

TEST(ImageFormat, CutAtABoundaryKeepsWhatWasReadAndZeroesTheRest) {
    const ExeImage full = FullProgram().Build();
    const std::vector<uint8_t> bytes = WriteImage(full);
    // The file is cut just before VariableSpaceSize. Everything before the cut reads as written,
    // and everything after it reads as 0 or empty.
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + FieldOffset(bytes, Field::VariableSpaceSize));
    ExeImage read;
    ASSERT_EQ(Parse(part, read), ParseResult::Ok);
    EXPECT_EQ(read.code, full.code);
    EXPECT_EQ(read.dataStatements.size(), full.dataStatements.size());
    EXPECT_EQ(read.variableSpaceSize, 0u);
    EXPECT_EQ(read.dataSpaceSize, 0u);
    EXPECT_TRUE(read.allocations.empty());
    EXPECT_TRUE(read.structurePatterns.empty());
    // The data space size now reads 0 while there are data statements.
    const auto faults = CheckImage(read, true);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].fault, Fault::DataSpaceSizeMismatch);
}

TEST(ImageFormat, CountsAtTheLimitOfTheFileAreRead) {
    const std::vector<uint8_t> bytes = FullProgram().Write();
    // The pattern size as large as what is left: every byte is a pattern byte.
    const size_t at = FieldOffset(bytes, Field::PatternSize);
    std::vector<uint8_t> grown = bytes;
    grown.insert(grown.end(), {9, 9});
    // The pattern size becomes whatever follows its own 4-byte field: grown.size() - at - 4. This
    // includes the two added 9 bytes, so the count reaches exactly to the end of the file.
    grown = PatchU32(grown, at, static_cast<uint32_t>(grown.size() - at - 4));
    ExeImage read;
    ASSERT_EQ(Parse(grown, read), ParseResult::Ok);
    EXPECT_EQ(read.structurePatterns.size(), grown.size() - at - 4);
    // The code size as large as the rest: the later fields are cut at a boundary.
    const size_t code = FieldOffset(bytes, Field::CodeSize);
    // The code size is set to everything after its own field, so the parse ends exactly at the end
    // of the file. The function count and the fields after it read as a cut at a boundary and stay
    // empty.
    const std::vector<uint8_t> eaten = PatchU32(bytes, code, static_cast<uint32_t>(bytes.size() - code - 4));
    ASSERT_EQ(Parse(eaten, read), ParseResult::Ok);
    EXPECT_TRUE(read.functions.empty());
}

TEST(ImageFormat, TrailingBytesAreCountedNotRead) {
    std::vector<uint8_t> bytes = FullProgram().Write();
    const size_t size = bytes.size();
    bytes.insert(bytes.end(), {1, 2, 3});
    ExeImage read;
    ParseReport report;
    ASSERT_EQ(Parse(bytes, read, &report), ParseResult::Ok);
    // The three extra bytes do not move the end offset; they are counted in trailingBytes instead.
    EXPECT_EQ(report.endOffset, size);
    EXPECT_EQ(report.trailingBytes, 3u);
}

TEST(ImageFormat, DamagedImagesAreRefused) {
    for (const auto& d : DamagedImages()) {
        SCOPED_TRACE(d.why);
        ExeImage read;
        ParseReport report;
        const ParseResult result = Parse(d.bytes, read, &report);
        ExeImage refused;
        // ReadLoadableImage must refuse every damaged case and leave the output image empty.
        EXPECT_FALSE(ReadLoadableImage(d.bytes.data(), d.bytes.size(), refused));
        ExpectSameImage(ExeImage{}, refused);
        if (d.parseFails) {
            ASSERT_EQ(result, ParseResult::Damaged);
            EXPECT_EQ(report.field, d.field) << FieldName(report.field);
            // A parse failure names the field that ran short, and the bytes it needed are more
            // than the bytes that were left.
            EXPECT_GT(report.needed, report.left);
            EXPECT_NE(DescribeParseFailure(report).find(d.words), std::string::npos) << DescribeParseFailure(report);
        } else {
            ASSERT_EQ(result, ParseResult::Ok);
            // A case that parses must produce exactly one fault, at the expected index, and that
            // fault must be one that refuses the load.
            const auto first = CheckImage(read, true);
            ASSERT_EQ(first.size(), 1u);
            EXPECT_EQ(first[0].fault, d.fault);
            EXPECT_EQ(first[0].index, d.index);
            EXPECT_TRUE(RefusesLoad(first[0].fault));
            EXPECT_NE(DescribeFault(read, first[0]).find(d.words), std::string::npos) << DescribeFault(read, first[0]);
        }
    }
}

// One below each limit is still sound; the table above covers the limit itself.
TEST(ImageFormat, InvariantsHoldUpToTheirLimits) {
    ExeImage image = FullProgram().Build();
    // Each value sits one step inside its limit: reference 3 at code.size() - 4, allocation 1 at
    // variableSpaceSize - 4, and the data-statement reference naming the last statement, count -
    // 1.
    image.references[3].offset = static_cast<uint32_t>(image.code.size() - 4);
    image.allocations[1].offset = image.variableSpaceSize - 4;
    image.references[test::ReferenceOfType(image, kRefDataStatement)].value =
        static_cast<uint32_t>(image.dataStatements.size() - 1);
    const std::vector<uint8_t> bytes = WriteImage(image);
    ExeImage read;
    EXPECT_TRUE(ReadLoadableImage(bytes.data(), bytes.size(), read));
}

TEST(ImageFormat, LinkRulesAreReportedButDoNotRefuseTheLoad) {
    const struct {
        const char* why;
        void (*change)(ExeImage&);
        Fault fault;
        size_t index;
        const char* words;
    } cases[] = {
        {"slot listed twice", [](ExeImage& i) { i.libraries[2].slot = 2; }, Fault::DuplicateSlot, 2,
         "library 2 \"EXE\" uses slot 2, already taken by library 0 \"orvelcore.dll\""},
        {"function in an unlisted slot", [](ExeImage& i) { i.functions[1].slot = 9; }, Fault::FunctionSlotNotListed, 1,
         "function 1 \"?Cls@@YAXXZ\" is in slot 9"},
        {"function slot above 255 listed above 255", [](ExeImage& i) { i.functions[0].slot = 300; },
         Fault::FunctionSlotNotListed, 0, "slot 300"},
        {"function index past the table",
         [](ExeImage& i) { i.references[test::ReferenceOfType(i, kRefFunction)].value = 2; },
         Fault::FunctionIndexOutOfRange, 0, "names function 2, but the function table has 2"},
        {"string index past the strings",
         [](ExeImage& i) { i.references[test::ReferenceOfType(i, kRefString)].value = 5; },
         Fault::StringIndexOutOfRange, 0, "names dynamic string 5"},
        {"type 0", [](ExeImage& i) { i.references[2].type = 0; }, Fault::UnknownReferenceType, 2, "unknown type"},
        {"type 7", [](ExeImage& i) { i.references[2].type = 7; }, Fault::UnknownReferenceType, 2, "(type 7,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExeImage image = FullProgram().Build();
        c.change(image);
        const std::vector<uint8_t> bytes = WriteImage(image);
        ExeImage read;
        // These link faults still let ReadLoadableImage accept the image. CheckImage reports each
        // one, and RefusesLoad is false for it.
        ASSERT_TRUE(ReadLoadableImage(bytes.data(), bytes.size(), read));
        const auto faults = CheckImage(read);
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].fault, c.fault);
        // The index is compared only for faults that are not an index out of range.
        if (c.fault != Fault::FunctionIndexOutOfRange && c.fault != Fault::StringIndexOutOfRange) {
            EXPECT_EQ(faults[0].index, c.index);
        }
        EXPECT_FALSE(RefusesLoad(faults[0].fault));
        const std::string words = DescribeFault(read, faults[0]);
        EXPECT_NE(words.find(c.words), std::string::npos) << words;
    }
}

TEST(ImageFormat, EmptyLibraryListMeansTheCoreInSlotOne) {
    ExeImage image;
    image.functions.push_back({1, "?Cls@@YAXXZ"});
    image.functions.push_back({2, "?Print@@YAXPAD@Z"});
    // With no libraries listed, function 0 in slot 1 passes and function 1 in slot 2 is the only
    // fault, so an empty list counts as the core in slot 1.
    const auto faults = CheckImage(image);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].fault, Fault::FunctionSlotNotListed);
    EXPECT_EQ(faults[0].index, 1u);
}

TEST(ImageFormat, FaultWordsNameTheReferenceAndItsOffset) {
    ExeImage image = FullProgram().Build();
    // Offset 5000 lies past the end of the code, and the description must name the reference, its
    // offset and the code size.
    image.references[3].offset = 5000;
    const auto faults = CheckImage(image);
    ASSERT_FALSE(faults.empty());
    const std::string words = DescribeFault(image, faults[0]);
    EXPECT_NE(words.find("reference 3 "), std::string::npos) << words;
    EXPECT_NE(words.find("code offset 5000"), std::string::npos) << words;
    EXPECT_NE(words.find(std::to_string(image.code.size()) + " bytes"), std::string::npos) << words;
}

TEST(ImageFormat, NamesWithControlBytesArePrintedEscaped) {
    ExeImage image;
    // Both libraries use slot 1, which gives one fault. The newline in the first name is printed
    // as \x0A.
    image.libraries.push_back({1, "a\nb", 0});
    image.libraries.push_back({1, "c", 0});
    const auto faults = CheckImage(image);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(DescribeFault(image, faults[0]).find("a\\x0Ab"), std::string::npos);
}

}  // namespace
}  // namespace kesh::image
