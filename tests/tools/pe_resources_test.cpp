// The resource section of a program image: written and read back, rewritten
// in place with every header field that depends on it, refused where it
// cannot be rewritten, and hostile trees read without a hang or a stray read.
#include "tools/keshpack/pe/pe_resources.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/byte_cursor.h"
#include "tests/tools/pe_builder.h"
#include "tools/keshpack/pe/pe_headers.h"

namespace kesh::keshpack {
namespace {

using test::MakeProgram;
using test::Put16;
using test::Put32;

// Offsets in the image that MakeProgram builds: the optional header behind the 24-byte file header
// at 0x80, the section table behind the 224-byte optional header, and the resource section's file
// offset, after the 0x200 bytes of headers and the 0x200-byte code block.
constexpr size_t kOptional = 0x80 + 24;
constexpr size_t kSections = kOptional + 224;
constexpr size_t kResourceRaw = 0x400;

ResourceName Text(const std::u16string& text) { return ResourceName{true, 0, text}; }

// The fourth field is left at 0; the round-trip test sets codePage afterwards when it needs
// another value.
Resource Make(ResourceName type, ResourceName name, uint32_t language, std::vector<uint8_t> data) {
    return Resource{std::move(type), std::move(name), language, 0, std::move(data)};
}

// Compares field by field and position by position, so the same resources in another order count
// as different; the tests rely on this to check the reader's order.
bool SameResources(const std::vector<Resource>& a, const std::vector<Resource>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].language != b[i].language ||
            a[i].codePage != b[i].codePage || a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

// In the order the section lists them: text names first (without regard to
// case), then numbers ascending; languages ascending.
std::vector<Resource> Sample() {
    // The list covers an empty data block (type 3, name 2), a text name beside numbers under one
    // type, and one name in two languages (type 14, name 101, languages 1031 and 1033).
    return {
        Make(Text(u"PNG"), Text(u"title"), 0, {1, 2, 3}),
        Make(Text(u"png"), Text(u"Zebra"), 0, {4}),
        Make(ResourceName::Number(3), ResourceName::Number(1), 1033, std::vector<uint8_t>(300, 7)),
        Make(ResourceName::Number(3), ResourceName::Number(2), 1033, {}),
        Make(ResourceName::Number(14), Text(u"MAIN"), 1031, {9, 9}),
        Make(ResourceName::Number(14), ResourceName::Number(101), 1031, {8}),
        Make(ResourceName::Number(14), ResourceName::Number(101), 1033, {8, 8, 8}),
        Make(ResourceName::Number(16), ResourceName::Number(1), 1033, std::vector<uint8_t>(61, 0x55)),
    };
}

TEST(PeResources, WrittenSectionReadsBackInLookupOrder) {
    std::vector<Resource> shuffled = Sample();
    // Reversing the list and then swapping the first and fourth entries leaves (14, MAIN), (14,
    // 101, 1033), (14, 101, 1031), (16, 1), (3, 2), (3, 1), png, PNG, so the writer must sort them
    // itself.
    std::reverse(shuffled.begin(), shuffled.end());
    std::swap(shuffled[0], shuffled[3]);
    // shuffled[2] is type 14, name 101, language 1031; giving it code page 1252 checks that a
    // non-zero code page survives the round trip.
    shuffled[2].codePage = 1252;
    std::vector<Resource> expected = Sample();
    for (Resource& r : expected) {
        // Type, name and language together pick a single entry of Sample, so only that entry gets
        // the code page in the expectation.
        if (r.type == shuffled[2].type && r.name == shuffled[2].name && r.language == shuffled[2].language) {
            r.codePage = 1252;
        }
    }
    const std::vector<uint8_t> image = MakeProgram(shuffled);
    std::vector<Resource> read;
    ASSERT_EQ(ReadResources(image.data(), image.size(), read), ResourceResult::Ok);
    EXPECT_TRUE(SameResources(read, expected));
}

TEST(PeResources, ImageWithoutResourcesHasNone) {
    std::vector<uint8_t> image = MakeProgram(Sample());
    // Zeroes the address in data directory entry 2 (8 bytes per entry from offset 96), which names
    // the resources; the section itself stays in place.
    Put32(image, kOptional + 96 + 16, 0);
    // Filled beforehand, so the test shows that the reader empties its output rather than
    // appending to it.
    std::vector<Resource> read = Sample();
    EXPECT_EQ(ReadResources(image.data(), image.size(), read), ResourceResult::Ok);
    EXPECT_TRUE(read.empty());
}

// at() on the last of the four bytes throws when they pass the end, so a wrong offset fails the
// test instead of reading outside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return LoadU32(&b.at(at + 3) - 3); }

// Growing and shrinking: every field that follows the section's size.
TEST(PeResources, RewriteFixesEverySizeAndTheCheckSum) {
    const struct {
        const char* why;
        size_t dataSize;
        bool checkSum;
    } cases[] = {
        {"grows past one file block and one page", 9000, true},
        {"shrinks to less than one file block", 1, true},
        {"an image without a checksum keeps none", 9000, false},
    };
    // 9000 bytes pass one 0x200 file block and one 0x1000 page, so raw size, virtual size and
    // image size all change; the third case checks that a zero checksum stays zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint8_t> original = MakeProgram(Sample(), c.checkSum);
        std::vector<Resource> changed = Sample();
        // The new type-10 entry goes at the end, out of lookup order, and one entry is removed, so
        // the rewrite both adds and drops.
        changed.push_back(
            Make(ResourceName::Number(10), ResourceName::Number(5), 0, std::vector<uint8_t>(c.dataSize, 3)));
        changed.erase(changed.begin() + 2);  // the 300-byte image
        std::vector<uint8_t> rewritten;
        ASSERT_EQ(ReplaceResources(original, changed, rewritten), ResourceResult::Ok);

        // Expected sizes come from writing the same list at the same address. For example, a
        // section of 0x2345 bytes gives a raw size of 0x2400 and an image size of 0x2000 + 0x3000
        // = 0x5000.
        const uint32_t sectionSize = static_cast<uint32_t>(WriteResourceSection(changed, 0x2000).size());
        const uint32_t rawSize = (sectionSize + 0x1FF) / 0x200 * 0x200;
        // The section is last and nothing follows it, so the file ends right after the 0x400 bytes
        // before it plus the rounded raw size.
        EXPECT_EQ(rewritten.size(), kResourceRaw + rawSize);
        // The resource section's header is the second in the table, 40 bytes in; its virtual size
        // is at +8 and its raw size at +16.
        EXPECT_EQ(U32(rewritten, kSections + 40 + 8), sectionSize) << "virtual size";
        EXPECT_EQ(U32(rewritten, kSections + 40 + 16), rawSize) << "raw size";
        EXPECT_EQ(U32(rewritten, kOptional + 96 + 16), 0x2000u) << "directory address";
        EXPECT_EQ(U32(rewritten, kOptional + 96 + 20), sectionSize) << "directory size";
        EXPECT_EQ(U32(rewritten, kOptional + 56), 0x2000 + (sectionSize + 0xFFF) / 0x1000 * 0x1000) << "image size";
        // Initialised data loses the old raw size of the resource section and gains the new one,
        // so whatever else it counted is kept.
        EXPECT_EQ(U32(rewritten, kOptional + 8), U32(original, kOptional + 8) - U32(original, kSections + 56) + rawSize)
            << "initialised data";
        // With a checksum, the field must equal an independent computation over the rewritten
        // bytes; without one, it stays 0.
        EXPECT_EQ(U32(rewritten, kOptional + 64),
                  c.checkSum ? test::ComputePeCheckSumForTest(rewritten, kOptional + 64) : 0u);
        // Nothing else before the section changed.
        std::vector<uint8_t> head(rewritten.begin(), rewritten.begin() + kResourceRaw);
        // The six fields a rewrite may change (the section's virtual and raw size, directory size,
        // image size, initialised data, checksum) are restored from the original. The directory
        // address is not among them, so it must stay as it was.
        for (const size_t field :
             {kSections + 48, kSections + 56, kOptional + 116, kOptional + 56, kOptional + 8, kOptional + 64}) {
            StoreU32(&head[field], U32(original, field));
        }
        EXPECT_TRUE(std::equal(head.begin(), head.end(), original.begin()));
        std::vector<Resource> read;
        ASSERT_EQ(ReadResources(rewritten.data(), rewritten.size(), read), ResourceResult::Ok);
        std::vector<uint8_t> again;
        // Rewriting what was read back must give identical bytes, which also shows that the reader
        // returns what the writer wrote.
        ASSERT_EQ(ReplaceResources(rewritten, read, again), ResourceResult::Ok);
        EXPECT_EQ(again, rewritten) << "a rewrite with the same resources changes nothing";
    }
}

TEST(PeResources, RewriteIsRefusedWhereTheSectionCannotGrowInPlaceOrTheHeadersBreakTheFormat) {
    // One byte after the section stands for anything appended behind it.
    const auto withBytesAfter = [](std::vector<uint8_t>& b) { b.push_back(0); };
    // 0x2010 points 16 bytes into the section instead of at its start.
    const auto directoryInsideTheSection = [](std::vector<uint8_t>& b) { Put32(b, kOptional + 96 + 16, 0x2010); };
    const auto noDirectory = [](std::vector<uint8_t>& b) { Put32(b, kOptional + 96 + 16, 0); };
    // Swaps the two 40-byte section headers, so the table lists .rsrc first although its contents
    // still lie last in the file.
    const auto notLastInTheTable = [](std::vector<uint8_t>& b) {
        std::swap_ranges(b.begin() + kSections, b.begin() + kSections + 40, b.begin() + kSections + 40);
    };
    // Moves .text to 0x3000, above .rsrc at 0x2000, so resources that grew in memory would run
    // into it.
    const auto codeAfterTheResources = [](std::vector<uint8_t>& b) { Put32(b, kSections + 12, 0x3000); };
    const auto notAnImage = [](std::vector<uint8_t>& b) { b[0] = 'X'; };
    const auto noAlignment = [](std::vector<uint8_t>& b) { Put32(b, kOptional + 36, 0); };
    // Both values are powers of two and in the right order, so only the size limit refuses them.
    const auto hugeAlignment = [](std::vector<uint8_t>& b) {
        Put32(b, kOptional + 32, 0x4000000);
        Put32(b, kOptional + 36, 0x2000000);
    };
    const auto fileAboveSectionAlignment = [](std::vector<uint8_t>& b) { Put32(b, kOptional + 32, 0x100); };
    // A section alignment of 0x200, equal to the file alignment, with the addresses moved to match
    // the file offsets (code 0x200, resources 0x400), so the image stays consistent and must be
    // accepted.
    const auto smallMatchingAlignments = [](std::vector<uint8_t>& b) {
        Put32(b, kOptional + 32, 0x200);
        Put32(b, kSections + 12, 0x200);  // code right behind the headers
        Put32(b, kSections + 40 + 12, 0x400);
        Put32(b, kOptional + 96 + 16, 0x400);
    };
    // 0xFFFF sections need 0xFFFF × 40 bytes of table, far more than the file holds.
    const auto sectionTablePastTheEnd = [](std::vector<uint8_t>& b) { Put16(b, 0x80 + 6, 0xFFFF); };
    // The raw offset 0x100 lies inside the 0x200 bytes of headers. The file is cut so the section
    // still ends it, which leaves the overlap as the only fault.
    const auto sectionStartsInTheHeaders = [](std::vector<uint8_t>& b) {
        Put32(b, kSections + 40 + 20, 0x100);
        b.resize(0x100 + U32(b, kSections + 40 + 16));
    };
    const struct {
        const char* why;
        void (*change)(std::vector<uint8_t>&);
        ResourceResult expected;
    } cases[] = {
        {"a pack, a signature or symbols follow the section", withBytesAfter, ResourceResult::NotRewritable},
        {"the directory does not start its section", directoryInsideTheSection, ResourceResult::NotRewritable},
        {"no resources at all", noDirectory, ResourceResult::NoResourceSection},
        {"the resources are not the last section", notLastInTheTable, ResourceResult::NotRewritable},
        {"another section lies above the resources", codeAfterTheResources, ResourceResult::NotRewritable},
        {"not a program", notAnImage, ResourceResult::NotAnImage},
        {"a file alignment of zero", noAlignment, ResourceResult::Damaged},
        {"a file alignment of 32 MiB, past the format's 64 KiB", hugeAlignment, ResourceResult::Damaged},
        {"a file alignment above the section alignment", fileAboveSectionAlignment, ResourceResult::Damaged},
        {"small alignments are fine when they match", smallMatchingAlignments, ResourceResult::Ok},
        {"a section table longer than the file", sectionTablePastTheEnd, ResourceResult::Damaged},
        {"the rewrite would overwrite the headers", sectionStartsInTheHeaders, ResourceResult::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> image = MakeProgram(Sample());
        c.change(image);
        std::vector<uint8_t> rewritten;
        EXPECT_EQ(ReplaceResources(image, Sample(), rewritten), c.expected);
        // Every result used here must have a description of its own.
        EXPECT_NE(std::string(DescribeResourceResult(c.expected)), "unknown");
    }
}

// A program whose resource section holds the given bytes from its start.
std::vector<uint8_t> WithTree(const std::vector<uint8_t>& tree) {
    // The single 4000-byte resource makes the section long enough for each tree below. The tree
    // then overwrites its start at file offset 0x400, and the directory address stays 0x2000.
    std::vector<uint8_t> image =
        MakeProgram({Make(ResourceName::Number(1), ResourceName::Number(1), 0, std::vector<uint8_t>(4000, 0))});
    std::copy(tree.begin(), tree.end(), image.begin() + kResourceRaw);
    return image;
}

std::vector<uint8_t> Directory(uint16_t named, uint16_t numbered, const std::vector<std::pair<uint32_t, uint32_t>>& e) {
    // The counts are written as given and need not match the entries that follow, so a tree can
    // claim more entries than it has.
    std::vector<uint8_t> b(16, 0);
    Put16(b, 12, named);
    Put16(b, 14, numbered);
    for (const auto& [name, target] : e) {
        b.resize(b.size() + 8);
        Put32(b, b.size() - 8, name);
        Put32(b, b.size() - 4, target);
    }
    return b;
}

std::vector<uint8_t> DataEntry(uint32_t rva, uint32_t size) {
    std::vector<uint8_t> b(16, 0);
    Put32(b, 0, rva);
    Put32(b, 4, size);
    return b;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(PeResources, HostileTreesAreDamagedAndNeverLoopOrReadOutside) {
    // The high bit of a target marks a subdirectory, the rest being an offset from the section's
    // start; in a name field it marks a text name.
    const uint32_t kSub = 0x80000000u;
    // 64 entries at each of three levels, all naming the same directories and
    // one empty leaf: 262144 resources if the walk did not stop.
    const std::vector<std::pair<uint32_t, uint32_t>> toNames(64, {1, kSub | 528}), toLanguages(64, {1, kSub | 1056}),
        toLeaf(64, {1, 1584});
    // A 64-entry directory takes 16 + 64 × 8 = 528 bytes, so the three lie at 0, 528 and 1056 and
    // the leaf at 1584, the offsets the entries name.
    const std::vector<uint8_t> fanOut = Concat(
        {Directory(0, 64, toNames), Directory(0, 64, toLanguages), Directory(0, 64, toLeaf), DataEntry(0x2000, 0)});
    // 200 languages that share one leaf of 1536 bytes: copies beyond the file's size.
    const std::vector<std::pair<uint32_t, uint32_t>> shared(200, {1, 48 + 16 + 200 * 8});
    // One-entry directories take 24 bytes, so they lie at 0 and 24; the 200-entry one at 48 puts
    // the shared 0x600-byte leaf at 48 + 16 + 200 × 8 = 1664.
    const std::vector<uint8_t> sharedLeaves =
        Concat({Directory(0, 1, {{1, kSub | 24}}), Directory(0, 1, {{1, kSub | 48}}), Directory(0, 200, shared),
                DataEntry(0x2000, 0x600)});
    // The language level names offset 0x7FFFFF00 without the subdirectory bit: a data entry far
    // beyond the section.
    const std::vector<uint8_t> leafPastTheSection = Concat(
        {Directory(0, 1, {{1, kSub | 24}}), Directory(0, 1, {{1, kSub | 48}}), Directory(0, 1, {{1, 0x7FFFFF00}})});
    // The data entry sits at 72, behind three 24-byte directories, and claims 0x1001 bytes from
    // the section's address.
    const std::vector<uint8_t> dataPastTheSection =
        Concat({Directory(0, 1, {{1, kSub | 24}}), Directory(0, 1, {{1, kSub | 48}}), Directory(0, 1, {{1, 72}}),
                DataEntry(0x2000, 0x1001)});
    // Offset 0 naming itself makes a cycle. 0xFFFF named plus 0xFFFF numbered entries would need
    // 131070 × 8 bytes. A name with the high bit points its text at 0x7FFFFFF0. An entry without
    // the high bit at the type level points at data where a directory belongs.
    const struct {
        const char* why;
        std::vector<uint8_t> tree;
    } cases[] = {
        {"a directory that names itself at every level", Directory(0, 1, {{1, kSub | 0}})},
        {"entry counts past the section", Directory(0xFFFF, 0xFFFF, {})},
        {"one directory shared 64 ways at three levels", fanOut},
        {"leaves whose copies would pass the file's size", sharedLeaves},
        {"a text name past the section", Directory(1, 0, {{kSub | 0x7FFFFFF0u, kSub | 0}})},
        {"data at the type level", Directory(0, 1, {{1, 16}})},
        {"a data entry past the section", leafPastTheSection},
        {"data that runs past its section", dataPastTheSection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint8_t> image = WithTree(c.tree);
        std::vector<Resource> read;
        // Every hostile tree is reported as Damaged with nothing returned, not a partial list.
        EXPECT_EQ(ReadResources(image.data(), image.size(), read), ResourceResult::Damaged);
        EXPECT_TRUE(read.empty());
    }
}

}  // namespace
}  // namespace kesh::keshpack
