// The compressed pack made on several threads is one zlib stream: zlib's own
// inflate reads it back (checking its Adler-32), its bytes do not depend on
// the threads or on how the input was written, each block is primed with
// the input before it, and a sink that fails stops the stream cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/tool/pack_stream_writer.h"
#include "pack/tool/parallel_deflate.h"
#include "tests/pack/noise_bytes.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kBlock = ParallelDeflate::kBlockSize;

class VectorSink : public ByteSink {
public:
    void Write(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        ++writes;
    }
    Bytes bytes;
    size_t writes = 0;
};

// Stands for a disk that fills up: the write of the given number fails.
struct SinkFull : std::runtime_error {
    SinkFull() : std::runtime_error("the disk is full") {}
};
class FailingSink : public ByteSink {
public:
    explicit FailingSink(size_t failingWrite) : m_failingWrite(failingWrite) {}
    void Write(const uint8_t*, size_t) override {
        if (m_writes++ == m_failingWrite) throw SinkFull();
    }

private:
    size_t m_failingWrite;
    size_t m_writes = 0;
};

using test::Noise;

// Words of a few letters with noise between: compressible, not trivially.
Bytes TextLike(size_t size) {
    Bytes bytes = Noise(size, 7);
    for (size_t i = 0; i < size; ++i) {
        if (i % 4096 >= 64) bytes[i] = static_cast<uint8_t>("the pack of a game "[bytes[i] % 19]);
    }
    return bytes;
}

Bytes Deflate(const Bytes& input, int level, unsigned threads, size_t piece = 65536) {
    VectorSink out;
    DeflateSink deflate(out, level, threads);
    for (size_t at = 0; at < input.size(); at += piece) {
        deflate.Write(input.data() + at, std::min(piece, input.size() - at));
    }
    deflate.Finish();
    return out.bytes;
}

// zlib's inflate of a whole zlib stream; Z_STREAM_END only when the
// checksum matches and nothing follows.
int Inflate(const Bytes& stream, Bytes& expanded) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return Z_MEM_ERROR;
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    expanded.clear();
    uint8_t piece[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        zs.next_out = piece;
        zs.avail_out = sizeof piece;
        status = inflate(&zs, Z_NO_FLUSH);
        expanded.insert(expanded.end(), piece, piece + (sizeof piece - zs.avail_out));
        if (status == Z_BUF_ERROR && zs.avail_in == 0) status = Z_DATA_ERROR;  // cut short
    }
    if (status == Z_STREAM_END && zs.avail_in != 0) status = Z_DATA_ERROR;
    inflateEnd(&zs);
    return status;
}

TEST(ParallelDeflate, ZlibInflatesEverySizeAroundTheBlocks) {
    const Bytes text = TextLike(3 * kBlock + 123);
    const struct {
        const char* why;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"a block less one byte", Bytes(text.begin(), text.begin() + kBlock - 1)},
        {"exactly a block: the last block is empty", Bytes(text.begin(), text.begin() + kBlock)},
        {"a block and one byte", Bytes(text.begin(), text.begin() + kBlock + 1)},
        {"several blocks", text},
        {"incompressible noise", Noise(2 * kBlock + 5, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes stream = Deflate(c.input, 9, 4);
        Bytes expanded;
        ASSERT_EQ(Inflate(stream, expanded), Z_STREAM_END);
        EXPECT_EQ(expanded, c.input);
        uLongf size = static_cast<uLongf>(c.input.size());
        Bytes whole(c.input.size() + 1);
        EXPECT_EQ(uncompress(whole.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
        EXPECT_EQ(size, c.input.size());
        // The checksum is read: one bit off in it fails the inflate.
        Bytes wrongSum = stream;
        wrongSum.back() ^= 1;
        EXPECT_EQ(Inflate(wrongSum, expanded), Z_DATA_ERROR);
    }
}

TEST(ParallelDeflate, BytesDependOnTheInputAndLevelOnly) {
    Bytes input = TextLike(2 * kBlock);
    const Bytes noise = Noise(kBlock / 2, 11);
    input.insert(input.end(), noise.begin(), noise.end());
    const Bytes one = Deflate(input, 9, 1);
    EXPECT_EQ(Deflate(input, 9, 4), one);
    EXPECT_EQ(Deflate(input, 9, 3, 1000), one) << "written in other pieces";
    EXPECT_EQ(Deflate(input, 9, 2, input.size()), one) << "written at once";
}

// The second copy of the noise lies across the cut, within reach of the
// first: it costs next to nothing only when its block is primed with the
// input before it.
TEST(ParallelDeflate, EachBlockSeesTheInputBeforeIt) {
    const size_t copy = 20 << 10;
    const Bytes noise = Noise(copy, 5);
    Bytes input(kBlock - copy, 0);
    input.insert(input.end(), noise.begin(), noise.end());
    input.insert(input.end(), noise.begin(), noise.end());
    input.resize(2 * kBlock, 0);

    // Without the input before it, the second block alone costs the copy.
    Bytes alone(compressBound(kBlock));
    uLongf aloneSize = static_cast<uLongf>(alone.size());
    ASSERT_EQ(compress2(alone.data(), &aloneSize, input.data() + kBlock, kBlock, 9), Z_OK);
    ASSERT_GT(aloneSize, copy);

    const Bytes stream = Deflate(input, 9, 2);
    EXPECT_LT(stream.size(), copy + copy / 4) << "the second copy was not found across the cut";
    Bytes expanded;
    ASSERT_EQ(Inflate(stream, expanded), Z_STREAM_END);
    EXPECT_EQ(expanded, input);
}

TEST(ParallelDeflate, EveryLevelInflatesUnderZlibsHeaderForIt) {
    const Bytes input = TextLike(kBlock + kBlock / 3);
    Bytes previous;
    for (const int level : {0, 1, 5, 6, 9}) {
        SCOPED_TRACE(level);
        const Bytes stream = Deflate(input, level, 2);
        Bytes expanded;
        ASSERT_EQ(Inflate(stream, expanded), Z_STREAM_END);
        EXPECT_EQ(expanded, input);
        Bytes single(compressBound(1));
        uLongf size = static_cast<uLongf>(single.size());
        ASSERT_EQ(compress2(single.data(), &size, input.data(), 1, level), Z_OK);
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 2), Bytes(single.begin(), single.begin() + 2));
        const Bytes body(stream.begin() + 2, stream.end());
        EXPECT_NE(body, previous) << "the level made no difference";
        previous = body;
    }
    VectorSink out;
    EXPECT_THROW(DeflateSink(out, -1, 1), std::invalid_argument);
    EXPECT_THROW(DeflateSink(out, 10, 1), std::invalid_argument);
}

// Where the sink fails, the failure reaches Write or Finish; the stream
// refuses to go on, and the sink is destroyed with its threads joined.
TEST(ParallelDeflate, ASinkThatFailsStopsTheStream) {
    const Bytes input = TextLike(3 * kBlock + 10);
    VectorSink counting;
    {
        DeflateSink deflate(counting, 1, 4);
        deflate.Write(input.data(), input.size());
        deflate.Finish();
    }
    const size_t writes = counting.writes;
    ASSERT_EQ(writes, 1 + 4 + 1u) << "the header, each block, the checksum";
    for (const size_t failing : {size_t{0}, size_t{1}, writes / 2, writes - 1}) {
        SCOPED_TRACE(failing);
        FailingSink sink(failing);
        DeflateSink deflate(sink, 1, 4);
        bool thrown = false;
        try {
            for (size_t at = 0; at < input.size(); at += kBlock / 2) {
                deflate.Write(input.data() + at, std::min(kBlock / 2, input.size() - at));
            }
            deflate.Finish();
        } catch (const SinkFull&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        EXPECT_THROW(deflate.Write(input.data(), 1), std::logic_error);
        EXPECT_THROW(deflate.Finish(), std::logic_error);
    }
}

// A build that fails midway destroys the sink with blocks still out.
TEST(ParallelDeflate, ASinkLeftUnfinishedStopsItsThreads) {
    const Bytes input = TextLike(4 * kBlock + 1);
    for (const unsigned threads : {1u, 4u, 0u}) {
        SCOPED_TRACE(threads);
        VectorSink out;
        DeflateSink deflate(out, 1, threads);
        deflate.Write(input.data(), input.size());
    }
}

}  // namespace
}  // namespace kesh::pack
