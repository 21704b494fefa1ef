/*
 * Checks every CRC-32C function the library exposes against a bitwise reference built from the
 * polynomial: the chosen and portable ones always, and the hardware one only when the machine
 * supports it. The tests cover fixed known values and confirm that an empty input returns the
 * incoming value. They also cover every length from 0 to 300 at each of eight alignments, chaining
 * at every split of a 1000-byte buffer, and multi-megabyte buffers sized around the hardware
 * method's block edges. Chaining relies on each function taking the previous result as its
 * starting crc, so pieces fed in order must equal one call over the whole.
 */
#include "pack/crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kesh::pack {
namespace {

// One bit at a time, straight from the polynomial: slow enough to be obvious.
uint32_t BitwiseCrc32c(uint32_t crc, const uint8_t* data, size_t size) {
    // The incoming value is inverted on entry and the result on exit, so a previous result passed
    // back in continues it, and 0 starts a new checksum.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // For each bit the register shifts right, and the reversed polynomial is xored in when the
        // bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
    }
    return ~crc;
}

using Crc32cFunction = uint32_t (*)(uint32_t, const uint8_t*, size_t);

struct Implementation {
    const char* name;
    Crc32cFunction function;
};

std::vector<Implementation> Implementations() {
    std::vector<Implementation> all = {{"chosen", &Crc32c}, {"portable", &Crc32cPortable}};
    // The hardware function is added only when available, so on other machines two implementations
    // are tested.
    if (Crc32cHardwareAvailable()) all.push_back({"hardware", &Crc32cHardware});
    return all;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Counting(size_t size, int start, int step) {
    std::vector<uint8_t> bytes(size);
    // start + step * i truncated to a byte; Counting(32, 31, -1) gives 31, 30, down to 0.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(start + step * static_cast<int>(i));
    return bytes;
}

struct KnownValue {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t crc;
};

TEST(Crc32c, KnownValues) {
    // Beyond the check string the values were derived with BitwiseCrc32c; the
    // 32-byte ones are also the iSCSI examples'.
    const std::vector<KnownValue> cases = {
        {"empty", {}, 0},
        {"check string", Bytes("123456789"), 0xE3069283u},
        {"one zero byte", {0}, 0x527D5351u},
        {"32 zeros", std::vector<uint8_t>(32, 0), 0x8A9136AAu},
        {"32 x 0xFF", std::vector<uint8_t>(32, 0xff), 0x62A8AB43u},
        {"0 to 31", Counting(32, 0, 1), 0x46DD794Eu},
        {"31 down to 0", Counting(32, 31, -1), 0x113FDB5Cu},
        {"text", Bytes("The quick brown fox jumps over the lazy dog"), 0x22620404u},
    };
    // The empty case yields 0 because the start value 0 is inverted to all ones and straight back.
    for (const KnownValue& c : cases) {
        EXPECT_EQ(BitwiseCrc32c(0, c.data.data(), c.data.size()), c.crc) << "reference, " << c.what;
        for (const Implementation& impl : Implementations()) {
            EXPECT_EQ(impl.function(0, c.data.data(), c.data.size()), c.crc) << impl.name << ", " << c.what;
        }
    }
}

TEST(Crc32c, NothingLeavesTheValueAsItIs) {
    for (const Implementation& impl : Implementations()) {
        for (uint32_t crc : {0u, 1u, 0xE3069283u, 0xFFFFFFFFu}) {
            // A null pointer with length zero must read nothing and return crc unchanged.
            EXPECT_EQ(impl.function(crc, nullptr, 0), crc) << impl.name << ", " << crc;
        }
    }
}

// Every length up to past the word loops, at every offset from an 8-byte
// boundary, continuing from the previous value so that the incoming crc
// varies too.
TEST(Crc32c, EveryLengthAndAlignmentMatchesTheBitwiseReference) {
    // The eight spare bytes let the start move across every offset from 0 to 7 while 300 bytes
    // stay available.
    const std::vector<uint8_t> bytes = RandomBytes(8 + 300, 1);
    for (const Implementation& impl : Implementations()) {
        uint32_t crc = 0;
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t length = 0; length <= 300; ++length) {
                const uint32_t expected = BitwiseCrc32c(crc, bytes.data() + offset, length);
                // ASSERT stops at the first mismatch; otherwise each implementation makes 2408
                // checks, 8 offsets times 301 lengths.
                ASSERT_EQ(impl.function(crc, bytes.data() + offset, length), expected)
                    << impl.name << ", offset " << offset << ", length " << length;
                crc = expected;
            }
        }
    }
}

TEST(Crc32c, ChainsAtEverySplitPoint) {
    const std::vector<uint8_t> bytes = RandomBytes(1000, 2);
    const uint32_t whole = BitwiseCrc32c(0, bytes.data(), bytes.size());
    for (const Implementation& impl : Implementations()) {
        // split runs from 0 to 1000 inclusive, so at each end one of the two parts is empty.
        for (size_t split = 0; split <= bytes.size(); ++split) {
            const uint32_t first = impl.function(0, bytes.data(), split);
            ASSERT_EQ(impl.function(first, bytes.data() + split, bytes.size() - split), whole)
                << impl.name << ", split at " << split;
        }
    }
}

// Large enough for many of the hardware method's three-part blocks, with
// heads and tails of every kind around them, and split in uneven pieces;
// 12287, 12288 and 24577 bytes sit at the edges of its 3 x 4096-byte blocks.
TEST(Crc32c, LargeBuffersAgreeAcrossImplementations) {
    // The buffer is 3 MiB plus 64 spare bytes, so the piece of (3 << 20) + 13 bytes at offset 5
    // still fits.
    const std::vector<uint8_t> bytes = RandomBytes((3 << 20) + 64, 3);
    struct Piece {
        size_t offset;
        size_t size;
    };
    const std::vector<Piece> pieces = {
        {0, 3 << 20}, {5, (3 << 20) + 13}, {3, 12287}, {1, 12288}, {7, 24577}, {0, (1 << 20) + 1},
    };
    for (const Piece& piece : pieces) {
        const uint8_t* data = bytes.data() + piece.offset;
        const uint32_t expected = BitwiseCrc32c(0, data, piece.size);
        for (const Implementation& impl : Implementations()) {
            EXPECT_EQ(impl.function(0, data, piece.size), expected)
                << impl.name << ", " << piece.size << " bytes at " << piece.offset;
            // The thirds are uneven: for 12287 bytes, third is 4095 + 11 = 4106, giving pieces of
            // 4106, 4106 and 4075.
            const size_t third = piece.size / 3 + 11;
            uint32_t chained = impl.function(0, data, third);
            chained = impl.function(chained, data + third, third);
            chained = impl.function(chained, data + 2 * third, piece.size - 2 * third);
            EXPECT_EQ(chained, expected) << impl.name << ", " << piece.size << " bytes in thirds";
        }
    }
}

}  // namespace
}  // namespace kesh::pack
