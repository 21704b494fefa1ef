// The integrity record's bytes: written and read back; a record is known
// only after a terminator, with its magic and a kind this launcher knows.
// The seal before it: known only between two zeros, with its magic and the
// sealed flag, and never in the way of a launcher that reads the record alone.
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

// The end of a sealed pack: the terminator, the seal, the zero and the record.
Bytes SealedTail(const IntegrityRecord& record) {
    Bytes tail(kTerminatorSize + kSealedGap + kIntegrityRecordSize);
    StoreSeal(tail.data() + kTerminatorSize);
    StoreIntegrityRecord(tail.data() + kSealTailSize, record);
    return tail;
}

TEST(IntegrityRecord, ASealedPacksRecordReadsAsBeforeAndItsSealBeforeIt) {
    const Bytes tail = SealedTail({0xCAFEF00Du, 0});
    ASSERT_EQ(tail.size(), 32u);
    EXPECT_EQ(LoadU32(&tail[0]), 0u);
    EXPECT_EQ(LoadU32(&tail[4]), kSealFlagSealed);
    EXPECT_EQ(Bytes(tail.begin() + 8, tail.begin() + 12), (Bytes{'K', 'S', 'E', 'L'}));
    EXPECT_EQ(LoadU32(&tail[12]), 0u);
    // A launcher that knows nothing of the seal reads the last 20 bytes.
    IntegrityRecord read;
    ASSERT_TRUE(ReadIntegrityRecord(tail.data() + kSealTailSize - kTerminatorSize, read));
    EXPECT_EQ(read.packCrc, 0xCAFEF00Du);
    EXPECT_TRUE(ReadSeal(tail.data()));
}

// An unsealed pack's last entry's data, its terminator and its record.
Bytes Unsealed(const Bytes& lastData) {
    Bytes b = lastData;
    const Bytes tail = Tail({1, 2});
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST(IntegrityRecord, OnlyASealBetweenTwoZerosWithItsFlagSeals) {
    const Bytes sealed = SealedTail({1, 2});
    const auto with = [&](size_t at, uint8_t value) {
        Bytes b = sealed;
        b.at(at) = value;
        return b;
    };
    const struct {
        const char* why;
        Bytes tail;
        bool sealed;
    } cases[] = {
        {"the seal as build writes it", sealed, true},
        {"flags a later tool adds beside the seal are passed over", with(5, 0x80), true},
        {"the flags without the sealed bit", with(4, 2), false},
        {"no terminator before the seal", with(0, 1), false},
        {"no zero between the seal and the record", with(12, 1), false},
        {"another magic", with(11, 'X'), false},
        {"an unsealed pack's end: its last entry's data, then its terminator", Unsealed(Bytes(12, 'd')), false},
        {"an unsealed pack whose last entry ends with the seal's flags and magic, but no zero before them",
         Unsealed({'d', 'd', 'd', 'd', 1, 0, 0, 0, 'K', 'S', 'E', 'L'}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes& t = c.tail;
        ASSERT_GE(t.size(), kSealTailSize + kIntegrityRecordSize);
        EXPECT_EQ(c.sealed, ReadSeal(t.data() + t.size() - kIntegrityRecordSize - kSealTailSize));
        EXPECT_EQ(c.sealed, IsSealedEnd(t.data() + t.size() - kSealedEndSize));
    }
}

TEST(IntegrityRecord, ASealCountsOnlyBeforeARecordThatIsRead) {
    const auto with = [](size_t at, uint8_t value) {
        Bytes b = SealedTail({1, 2});
        b.at(at) = value;
        return b;
    };
    EXPECT_TRUE(IsSealedEnd(SealedTail({1, 2}).data()));
    EXPECT_FALSE(IsSealedEnd(with(31, 'X').data())) << "the record's magic";
    EXPECT_FALSE(IsSealedEnd(with(28, 2).data())) << "a record of a later kind";
}

}  // namespace
}  // namespace kesh::pack
