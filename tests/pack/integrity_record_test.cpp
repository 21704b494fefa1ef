// The integrity record's bytes: written and read back; a record is known
// only after a terminator, with its magic and a kind this launcher knows.
#include "pack/integrity_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;

// The terminator and a record, as they end a pack.
Bytes Tail(const IntegrityRecord& record) {
    Bytes tail(kTerminatorSize + kIntegrityRecordSize);
    StoreIntegrityRecord(tail.data() + kTerminatorSize, record);
    return tail;
}

TEST(IntegrityRecord, WrittenAndReadBack) {
    const Bytes tail = Tail({0xDEADBEEFu, 0x01020304u});
    EXPECT_EQ(LoadU32(&tail[4]), 0xDEADBEEFu);
    EXPECT_EQ(LoadU32(&tail[8]), 0x01020304u);
    EXPECT_EQ(LoadU32(&tail[12]), kIntegrityKindCrc32c);
    EXPECT_EQ(Bytes(tail.end() - 4, tail.end()), (Bytes{'K', 'S', 'U', 'M'}));
    IntegrityRecord read;
    ASSERT_TRUE(ReadIntegrityRecord(tail.data(), read));
    EXPECT_EQ(read.packCrc, 0xDEADBEEFu);
    EXPECT_EQ(read.compressorCrc, 0x01020304u);
}

TEST(IntegrityRecord, OnlyAKnownRecordAfterATerminatorCounts) {
    const Bytes good = Tail({1, 2});
    const auto with = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b.at(at) = value;
        return b;
    };
    const struct {
        const char* why;
        Bytes tail;
    } cases[] = {
        {"no terminator before it (a pack without a record ends with one)", with(0, 1)},
        {"another magic", with(19, 'X')},
        {"a kind of a later launcher", with(12, 2)},
        {"a plain pack's end: a terminator, then the last entry's data", Bytes(20, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        IntegrityRecord read{7, 7};
        EXPECT_FALSE(ReadIntegrityRecord(c.tail.data(), read));
        EXPECT_EQ(read.packCrc, 7u) << "left as it was";
    }
}

}  // namespace
}  // namespace kesh::pack
