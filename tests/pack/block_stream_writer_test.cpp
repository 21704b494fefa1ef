// The block stream as the pack tool writes it and reads it back: every block
// is raw DEFLATE that zlib's own inflate reads (an independent decoder), or
// stored when it would not shrink enough; the index gives each its place;
// the expansion is the input whatever the blocks' cut through the entries;
// the bytes do not depend on the threads or the writes; and the reader
// refuses every damage instead of handing out wrong bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/block_stream_format.h"
#include "pack/tool/block_stream_writer.h"
#include "pack/tool/pack_stream_reader.h"
#include "pack/tool/pack_stream_writer.h"
#include "pack/tool/pack_writer.h"
#include "tests/pack/noise_bytes.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t B = kMinBlockSize;

using test::Noise;

Bytes TextLike(size_t size, uint32_t seed = 7) {
    Bytes bytes = Noise(size, seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>("the pack of a game "[b % 19]);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

BlockStreamOptions Options(uint32_t blockSize = B, unsigned threads = 2, uint32_t storePermille = 950) {
    BlockStreamOptions options;
    options.blockSize = blockSize;
    options.threads = threads;
    options.storePermille = storePermille;
    return options;
}

// zlib's raw inflate of one block: true only when the DEFLATE data ends
// exactly at the block's end and expands to exactly the expected bytes.
bool ZlibInflatesTo(const uint8_t* in, size_t size, const uint8_t* expected, size_t expectedSize) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    Bytes out(expectedSize + 1);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&zs, Z_FINISH);
    const bool whole = status == Z_STREAM_END && zs.avail_in == 0 && zs.total_out == expectedSize;
    inflateEnd(&zs);
    return whole && std::equal(expected, expected + expectedSize, out.begin());
}

// Reads the stream with the format's reader and checks every block against
// the input with zlib; returns the spans for the case's own checks.
std::vector<BlockSpan> CheckBlocks(const Bytes& stream, const Bytes& input, uint32_t blockSize) {
    BlockStreamHeader header;
    EXPECT_EQ(ReadBlockStreamHeader(stream.data(), stream.size(), stream.size(), header), BlockStreamResult::Ok);
    EXPECT_EQ(header.blockSize, blockSize);
    EXPECT_EQ(header.expandedSize, input.size());
    std::vector<BlockSpan> spans;
    EXPECT_EQ(ReadBlockIndex(stream.data(), stream.size(), stream.size(), header, spans), BlockStreamResult::Ok);
    EXPECT_EQ(BlockStreamEnd(header, spans), stream.size()) << "nothing but blocks after the index";
    size_t at = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const BlockSpan& span = spans[i];
        const uint8_t* expected = input.data() + at;
        if (span.stored) {
            EXPECT_TRUE(std::equal(expected, expected + span.expandedSize, stream.begin() + span.offset))
                << "stored block " << i;
        } else {
            EXPECT_TRUE(ZlibInflatesTo(stream.data() + span.offset, span.storedSize, expected, span.expandedSize))
                << "block " << i << " is not raw DEFLATE of its bytes";
        }
        at += span.expandedSize;
    }
    EXPECT_EQ(at, input.size());
    return spans;
}

TEST(BlockStreamWriter, RoundTripsWhereverTheBlocksFall) {
    struct Case {
        const char* why;
        Bytes input;
        uint32_t blockSize;
        size_t blocks;
        std::vector<bool> stored;  // per block, when the case fixes it
    };
    const Bytes text = TextLike(3 * B + B / 2);
    const std::vector<Case> cases = {
        {"one short block", TextLike(1000), B, 1, {false}},
        {"one byte: too small to shrink, stored", Bytes{42}, B, 1, {true}},
        {"exactly one block", TextLike(B), B, 1, {false}},
        {"many blocks, the last short", text, B, 4, {false, false, false, false}},
        {"last block of one byte", TextLike(2 * B + 1), B, 3, {false, false, true}},
        {"noise is stored", Noise(2 * B + 100, 3), B, 3, {true, true, true}},
        {"text, noise, text", Concat({TextLike(B), Noise(B, 4), TextLike(B / 3)}), B, 3, {false, true, false}},
        {"largest block size", TextLike(kMaxBlockSize + 5), kMaxBlockSize, 2, {false, true}},
    };
    for (const Case& c : cases) {
        const Bytes stream = WriteBlockStream(c.input, Options(c.blockSize));
        const std::vector<BlockSpan> spans = CheckBlocks(stream, c.input, c.blockSize);
        ASSERT_EQ(spans.size(), c.blocks) << c.why;
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_EQ(spans[i].stored, c.stored[i]) << c.why << ", block " << i;
        Bytes expanded;
        ASSERT_TRUE(ExpandBlockStream(stream.data(), stream.size(), expanded)) << c.why;
        EXPECT_TRUE(expanded == c.input) << c.why;
    }
}

// A game's entries cut by blocks anywhere: the second entry's header split
// by the first boundary, its data across two more, and the terminator alone
// in the last block.
TEST(BlockStreamWriter, EntriesThatSpanBlocksReadBackWhole) {
    const std::vector<FileEntry> entries = {
        {"_virtual.dat", TextLike(B - 26, 1)},  // ends 6 bytes before the boundary
        {"media\\big.wav", Concat({TextLike(B, 2), Noise(B, 5)})},
        {"orvelcore.dll", TextLike(B - 36, 3)},  // ends exactly at the fourth boundary
    };
    const Bytes dll = {'M', 'Z', 1, 2, 3};
    const Bytes plain = WriteEntries(entries);
    const Bytes pack = WriteBlockCompressedEntries(dll, entries, Options());
    // The compressor entry, then the stream.
    const size_t streamBegin = 4 + 12 + 4 + dll.size();
    ASSERT_EQ(LoadU32(pack.data() + streamBegin), kBlockStreamMagic);
    const Bytes stream(pack.begin() + static_cast<std::ptrdiff_t>(streamBegin), pack.end());
    const std::vector<BlockSpan> spans = CheckBlocks(stream, plain, B);
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[4].expandedSize, 4u) << "the terminator alone";
    EXPECT_TRUE(spans[4].stored);
    EXPECT_TRUE(spans[2].stored) << "the noise";

    MemorySource in(stream.data(), stream.size());
    ExpandedSource expanded(in);
    EntryReader reader(expanded);
    StreamEntry entry;
    for (const FileEntry& want : entries) {
        ASSERT_EQ(reader.Next(entry), NextEntry::Entry) << want.name;
        EXPECT_EQ(entry.name, want.name);
        Bytes data(entry.dataLength);
        ASSERT_EQ(reader.ReadData(data.data(), data.size()), data.size()) << want.name;
        EXPECT_TRUE(data == want.data) << want.name;
    }
    // The terminator is the last 4 bytes: the walk ends there as the
    // launcher's does.
    EXPECT_EQ(reader.Next(entry), NextEntry::EndOfRange);
    EXPECT_TRUE(expanded.IsBlockStream());
    EXPECT_FALSE(expanded.Damaged());
}

TEST(BlockStreamWriter, BytesDependOnTheInputAloneNotOnThreadsOrWrites) {
    const Bytes input = Concat({TextLike(5 * B + 77), Noise(B, 9), TextLike(B / 2, 11)});
    const Bytes reference = WriteBlockStream(input, Options(B, 1));
    for (const unsigned threads : {2u, 3u, 8u}) {
        for (const size_t piece : {size_t{1000}, size_t{B} + 1, input.size()}) {
            MemorySink out;
            BlockStreamSink sink(out, input.size(), Options(B, threads));
            for (size_t at = 0; at < input.size(); at += piece) {
                sink.Write(input.data() + at, std::min(piece, input.size() - at));
            }
            sink.Finish();
            EXPECT_EQ(sink.StreamBytes(), out.bytes.size());
            EXPECT_TRUE(out.bytes == reference) << threads << " threads, writes of " << piece;
        }
    }
}

// The threshold at its limit: a block of 1000 bytes at 950 thousandths may
// take 949 DEFLATE bytes and stay compressed; at 950 it is stored.
TEST(BlockStreamWriter, StoreThresholdAtItsLimit) {
    EXPECT_EQ(MostKeptBytes(1000, 950), 949u);
    EXPECT_EQ(BlockWord(1000, 949), 949u);
    EXPECT_EQ(BlockWord(1000, 0), kStoredBlockBit | 1000u) << "did not fit below the threshold";
    EXPECT_EQ(BlockWord(1000, 1000), kStoredBlockBit | 1000u) << "a DEFLATE form never as large as the block";
    EXPECT_EQ(MostKeptBytes(1000, 1000), 999u);
    EXPECT_EQ(MostKeptBytes(1, 950), 0u) << "a block of one byte is always stored";
    EXPECT_EQ(MostKeptBytes(kMaxBlockSize, 1000), kMaxBlockSize - 1u) << "no overflow at the largest block";

    // Half noise, half text of 19 letters (4.25 bits each) compresses to
    // about 77 %: stored at 600 thousandths, kept at 900.
    const Bytes half = Concat({Noise(B / 2, 13), TextLike(B / 2, 14)});
    const std::vector<BlockSpan> low = CheckBlocks(WriteBlockStream(half, Options(B, 1, 600)), half, B);
    const std::vector<BlockSpan> high = CheckBlocks(WriteBlockStream(half, Options(B, 1, 900)), half, B);
    ASSERT_EQ(low.size(), 1u);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_TRUE(low[0].stored);
    EXPECT_FALSE(high[0].stored);
}

TEST(BlockStreamWriter, RefusesWhatItCannotWrite) {
    MemorySink out;
    EXPECT_THROW(BlockStreamSink(out, 0, Options()), std::invalid_argument);
    EXPECT_THROW(BlockStreamSink(out, 10, Options(kMinBlockSize - 1)), std::invalid_argument);
    EXPECT_THROW(BlockStreamSink(out, 10, Options(kMaxBlockSize + 1)), std::invalid_argument);
    EXPECT_THROW(BlockStreamSink(out, 10, Options(B, 1, 0)), std::invalid_argument);
    EXPECT_THROW(BlockStreamSink(out, 10, Options(B, 1, 1001)), std::invalid_argument);
    BlockStreamOptions level = Options();
    for (const int bad : {0, kLargestBlockLevel + 1}) {
        level.level = bad;
        EXPECT_THROW(BlockStreamSink(out, 10, level), std::invalid_argument) << "level " << bad;
    }
    // More blocks than a 32-bit count.
    EXPECT_THROW(BlockStreamSink(out, (uint64_t{1} << 32) * B + 1, Options()), std::invalid_argument);

    const Bytes input = TextLike(100);
    {
        MemorySink sink;
        BlockStreamSink blocks(sink, 99, Options());
        EXPECT_THROW(blocks.Write(input.data(), input.size()), std::length_error) << "past the expanded size";
        EXPECT_THROW(blocks.Finish(), std::logic_error) << "broken after a throw";
    }
    {
        MemorySink sink;
        BlockStreamSink blocks(sink, 101, Options());
        blocks.Write(input.data(), input.size());
        EXPECT_THROW(blocks.Finish(), std::length_error) << "short of the expanded size";
    }
}

// Stands for a disk that fills up while the blocks go out.
struct SinkFull : std::runtime_error {
    SinkFull() : std::runtime_error("the disk is full") {}
};
class FailingSink : public MemorySink {
public:
    explicit FailingSink(size_t failingWrite) : m_failingWrite(failingWrite) {}
    void Write(const uint8_t* data, size_t size) override {
        if (m_writes++ == m_failingWrite) throw SinkFull();
        MemorySink::Write(data, size);
    }

private:
    size_t m_failingWrite;
    size_t m_writes = 0;
};

TEST(BlockStreamWriter, SinkThatFailsStopsTheStreamAndItsThreads) {
    const Bytes input = TextLike(20 * B);
    for (const size_t failing : {size_t{0}, size_t{2}, size_t{7}}) {
        FailingSink sink(failing);
        bool thrown = false;
        try {
            BlockStreamSink blocks(sink, input.size(), Options(B, 4));
            blocks.Write(input.data(), input.size());
            blocks.Finish();
        } catch (const SinkFull&) {
            thrown = true;  // the destructor has joined the workers by now
        }
        EXPECT_TRUE(thrown) << "write " << failing;
    }
}

// ---- the reader against damage ----------------------------------------------

TEST(BlockStreamReader, RefusesEveryDamageAndIgnoresWhatFollows) {
    const Bytes input = Concat({TextLike(2 * B, 21), Noise(B, 22), TextLike(B / 4, 23)});
    const Bytes stream = WriteBlockStream(input, Options());
    BlockStreamHeader header;
    ASSERT_EQ(ReadBlockStreamHeader(stream.data(), stream.size(), stream.size(), header), BlockStreamResult::Ok);
    std::vector<BlockSpan> spans;
    ASSERT_EQ(ReadBlockIndex(stream.data(), stream.size(), stream.size(), header, spans), BlockStreamResult::Ok);
    ASSERT_EQ(spans.size(), 4u);
    ASSERT_FALSE(spans[1].stored);
    ASSERT_TRUE(spans[2].stored);

    auto with = [&](size_t at, uint8_t flip) {
        Bytes damaged = stream;
        damaged[at] ^= flip;
        return damaged;
    };
    auto withWord = [&](uint32_t block, uint32_t word) {
        Bytes damaged = stream;
        StoreU32(damaged.data() + kBlockStreamHeaderSize + 4 * block, word);
        return damaged;
    };
    struct Case {
        const char* why;
        Bytes bytes;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"whole", stream, true},
        {"a terminator and trailer after it", Concat({stream, Bytes(20, 0)}), true},
        // Raw DEFLATE has no check of its own: a flip inside a block's codes
        // may expand to other bytes of the right length, which only the
        // integrity record tells. A flip of the block type is always found.
        {"the first block's type bits flipped", with(spans[0].offset, 0x02), false},
        {"cut inside the last block", Bytes(stream.begin(), stream.end() - 1), false},
        {"cut inside the index", Bytes(stream.begin(), stream.begin() + kBlockStreamHeaderSize + 6), false},
        {"cut inside the header", Bytes(stream.begin(), stream.begin() + 10), false},
        {"an index word one byte longer", withWord(1, spans[1].storedSize + 1), false},
        {"an index word one byte shorter", withWord(1, spans[1].storedSize - 1), false},
        {"a stored block's word cut by one", withWord(2, kStoredBlockBit | (B - 1)), false},
        {"a compressed block called stored", withWord(1, kStoredBlockBit | B), false},
        {"an index that points past the stream", withWord(3, 0x7FFFFFFF), false},
        {"a zero word", withWord(0, 0), false},
        {"the expanded size one larger", with(16, 0x01), false},
        {"not the magic", with(1, 0x01), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        Bytes expanded;
        EXPECT_EQ(ExpandBlockStream(c.bytes.data(), c.bytes.size(), expanded), c.ok) << c.why;
        if (c.ok) {
            EXPECT_TRUE(expanded == input) << c.why;
        }
        // The same through the form-telling reader, in small pieces, as
        // keshpack's list, verify and extract read it.
        MemorySource in(c.bytes.data(), c.bytes.size());
        ExpandedSource source(in);
        Bytes piece(4093);
        Bytes read;
        for (size_t got; (got = source.Read(piece.data(), piece.size())) != 0;) {
            read.insert(read.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        }
        EXPECT_EQ(source.Ended() && !source.Damaged(), c.ok) << c.why;
        if (c.ok) {
            EXPECT_TRUE(read == input) << c.why;
        } else {
            EXPECT_LT(read.size(), input.size()) << c.why << ": never the whole, as if sound";
        }
    }
}

// A source that does not know its length (a stream inside another) meets
// an index larger than the bytes there: the reader stops when they run out.
class UnknownLengthSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    uint64_t Left() const override { return kUnknownLength; }
};

TEST(BlockStreamReader, IndexLongerThanTheBytesEndsWhenTheyRunOut) {
    // 2^20 blocks of 64 KiB claimed (2^36 bytes), 25 sound words present.
    Bytes stream;
    AppendU32(stream, kBlockStreamMagic);
    AppendU32(stream, kBlockStreamFormat);
    AppendU32(stream, B);
    AppendU32(stream, 1u << 20);
    AppendU32(stream, 0);
    AppendU32(stream, 16);
    for (int i = 0; i < 25; ++i) AppendU32(stream, 100);
    UnknownLengthSource in(stream.data(), stream.size());
    BlockStreamSource blocks(in);
    uint8_t byte = 0;
    EXPECT_EQ(blocks.Read(&byte, 1), 0u);
    EXPECT_TRUE(blocks.Damaged());
    EXPECT_EQ(blocks.Consumed(), stream.size()) << "read up to the end, no further";
}

TEST(ExpandedSource, TellsTheZlibStreamFromTheBlockStream) {
    const Bytes input = TextLike(3 * B + 5);
    const Bytes zlib = CompressStream(input);
    const Bytes blocks = WriteBlockStream(input, Options());
    for (const Bytes* stream : {&zlib, &blocks}) {
        MemorySource in(stream->data(), stream->size());
        ExpandedSource source(in);
        Bytes out(input.size() + 10);
        size_t got = 0;
        for (size_t part; (part = source.Read(out.data() + got, std::min<size_t>(65536, out.size() - got))) != 0;) {
            got += part;
        }
        out.resize(got);
        EXPECT_TRUE(out == input);
        EXPECT_TRUE(source.Ended());
        EXPECT_FALSE(source.Damaged());
        EXPECT_EQ(source.IsBlockStream(), stream == &blocks);
        EXPECT_EQ(source.Produced(), input.size());
        EXPECT_EQ(source.Consumed(), stream->size());
    }
    MemorySource nothing(nullptr, 0);
    ExpandedSource empty(nothing);
    uint8_t byte = 0;
    EXPECT_EQ(empty.Read(&byte, 1), 0u);
    EXPECT_TRUE(empty.Damaged());
}

}  // namespace
}  // namespace kesh::pack
