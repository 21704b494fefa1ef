// The block stream's header and index as the launcher, compress.dll and the
// pack tool read them: a well-formed index gives each block's place, and
// every count that contradicts the others, or that the bytes cannot hold, is
// refused before anything is allocated or read from it.
#include "pack/block_stream_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/byte_cursor.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;

// Lays out six 32-bit words: magic, format, block size, count, and the expanded size split low
// half first. These make a 24-byte header, followed by one index word per block.
Bytes Header(uint32_t blockSize, uint32_t count, uint64_t expanded, const std::vector<uint32_t>& words,
             uint32_t format = kBlockStreamFormat) {
    Bytes out;
    AppendU32(out, kBlockStreamMagic);
    AppendU32(out, format);
    AppendU32(out, blockSize);
    AppendU32(out, count);
    AppendU32(out, static_cast<uint32_t>(expanded));
    AppendU32(out, static_cast<uint32_t>(expanded >> 32));
    for (uint32_t word : words) AppendU32(out, word);
    return out;
}

constexpr uint32_t B = kMinBlockSize;

TEST(BlockStreamFormat, IndexGivesEachBlockItsPlace) {
    // Three blocks: compressed, stored, and a short compressed last one.
    const uint64_t expanded = 2ull * B + 10;
    // A plain word is a block's compressed size, and kStoredBlockBit marks a stored block whose
    // low bits give its size. An expansion of 2B+10 makes three blocks, the last expanding to 10.
    Bytes stream = Header(B, 3, expanded, {100, kStoredBlockBit | B, 7});
    // Zero bytes stand in for the block bodies, since only their places are checked.
    stream.resize(stream.size() + 100 + B + 7);
    BlockStreamHeader header;
    ASSERT_EQ(ReadBlockStreamHeader(stream.data(), stream.size(), stream.size(), header), BlockStreamResult::Ok);
    EXPECT_EQ(header.blockCount, 3u);
    // 24 header bytes plus 3 words of 4 bytes each.
    EXPECT_EQ(BlockIndexEnd(header), 36u);
    std::vector<BlockSpan> spans;
    ASSERT_EQ(ReadBlockIndex(stream.data(), stream.size(), stream.size(), header, spans), BlockStreamResult::Ok);
    ASSERT_EQ(spans.size(), 3u);
    // The offsets add up: 36, then 36+100 = 136, then 136+B.
    EXPECT_EQ(spans[0].offset, 36u);
    EXPECT_FALSE(spans[0].stored);
    EXPECT_EQ(spans[0].expandedSize, B);
    EXPECT_EQ(spans[1].offset, 136u);
    EXPECT_TRUE(spans[1].stored);
    EXPECT_EQ(spans[1].storedSize, B);
    EXPECT_EQ(spans[2].offset, 136u + B);
    EXPECT_EQ(spans[2].expandedSize, 10u);
    // 136+B+7, which is exactly the buffer's length.
    EXPECT_EQ(BlockStreamEnd(header, spans), stream.size());
}

TEST(BlockStreamFormat, ZlibStreamIsNotABlockStream) {
    const Bytes zlib = {0x78, 0xDA, 0x01, 0x00, 0x00, 0xFF, 0xFF};
    BlockStreamHeader header;
    EXPECT_FALSE(IsBlockStream(zlib.data(), zlib.size()));
    // A zlib header does not begin with the magic, so the header read sends it to the other
    // decoder rather than calling it damaged.
    EXPECT_EQ(ReadBlockStreamHeader(zlib.data(), zlib.size(), zlib.size(), header), BlockStreamResult::NotBlockStream);
}

// The stream length is passed apart from the buffer, so counts can be checked against the whole
// stream when only the header is present. The count must equal the expanded size divided by B,
// rounded up: B+1 needs 2 blocks and B needs 1. The last case's index alone, 4 bytes for each of
// 2^32-1 blocks, cannot fit in 1 MiB.
TEST(BlockStreamFormat, HeaderRefusals) {
    struct Case {
        const char* why;
        Bytes bytes;
        uint64_t streamBytes;
        BlockStreamResult result;
    };
    const Bytes good = Header(B, 1, 10, {10});
    const Case cases[] = {
        {"cut inside the header", Bytes(good.begin(), good.begin() + 20), 20, BlockStreamResult::Damaged},
        {"a later format", Header(B, 1, 10, {10}, 2), 100, BlockStreamResult::Unsupported},
        {"block size below the least", Header(B - 1, 1, 10, {10}), 100, BlockStreamResult::Unsupported},
        {"block size above the most", Header(kMaxBlockSize + 1, 1, 10, {10}), 100, BlockStreamResult::Unsupported},
        {"nothing expanded", Header(B, 0, 0, {}), 100, BlockStreamResult::Damaged},
        {"count one short of the size", Header(B, 1, B + 1ull, {10}), 100, BlockStreamResult::Damaged},
        {"count one more than the size", Header(B, 2, B, {10, 10}), 100, BlockStreamResult::Damaged},
        {"count too large for the stream", Header(B, 0xFFFFFFFFu, 0xFFFFFFFFull * B, {}), 1u << 20,
         BlockStreamResult::Damaged},
    };
    for (const Case& c : cases) {
        BlockStreamHeader header;
        EXPECT_EQ(ReadBlockStreamHeader(c.bytes.data(), c.bytes.size(), c.streamBytes, header), c.result) << c.why;
    }
}

// Each index passes the header checks but fails on its own words, and a refused index leaves spans
// empty. The cases: B+1 compressed bytes for a B-byte block, a stored size that differs from its
// expansion, 11 bytes stored for a last block that expands to 10, and 100+10 bytes needed where
// 109 follow.
TEST(BlockStreamFormat, IndexRefusals) {
    struct Case {
        const char* why;
        std::vector<uint32_t> words;
        size_t blockBytes;  // stored bytes after the index
    };
    const uint64_t expanded = B + 10ull;
    const Case cases[] = {
        {"a stored size of 0", {0, 10}, 100},
        {"a compressed block larger than its expansion", {B + 1, 10}, B + 20},
        {"a stored block of the wrong size", {kStoredBlockBit | (B - 1), 10}, B + 20},
        {"a stored last block longer than the rest", {100, kStoredBlockBit | 11}, 200},
        {"blocks running past the stream", {100, 10}, 109},
    };
    for (const Case& c : cases) {
        Bytes stream = Header(B, 2, expanded, c.words);
        stream.resize(stream.size() + c.blockBytes);
        BlockStreamHeader header;
        ASSERT_EQ(ReadBlockStreamHeader(stream.data(), stream.size(), stream.size(), header), BlockStreamResult::Ok)
            << c.why;
        std::vector<BlockSpan> spans;
        EXPECT_EQ(ReadBlockIndex(stream.data(), stream.size(), stream.size(), header, spans),
                  BlockStreamResult::Damaged)
            << c.why;
        EXPECT_TRUE(spans.empty()) << c.why;
    }
    // The index itself cut short.
    Bytes cut = Header(B, 2, expanded, {100});
    BlockStreamHeader header;
    ASSERT_EQ(ReadBlockStreamHeader(cut.data(), cut.size(), 1000, header), BlockStreamResult::Ok);
    std::vector<BlockSpan> spans;
    EXPECT_EQ(ReadBlockIndex(cut.data(), cut.size(), 1000, header, spans), BlockStreamResult::Damaged);
}

}  // namespace
}  // namespace kesh::pack
