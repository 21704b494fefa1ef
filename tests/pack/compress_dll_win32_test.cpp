// compress.dll and the block stream: decompress_into expands one block into
// the caller's buffer, exactly or not at all, never writing past it, on
// several threads at once; decompress_block and decompress_stream take the
// block stream whole as they take the zlib stream, and refuse every damage
// the format lets them find. The blocks are written by the pack tool's
// writer, so these are round trips through the real library under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_cursor.h"
#include "common/unique_any_win32.h"
#include "pack/block_stream_format.h"
#include "pack/decompressor_api_win32.h"
#include "pack/pack_format.h"
#include "pack/tool/block_stream_writer.h"
#include "pack/tool/pack_writer.h"
#include "tests/pack/noise_bytes.h"
#include "testkit/build_paths_win32.h"

namespace kesh::pack::test {
namespace {

using Bytes = std::vector<uint8_t>;
using DecompressBlockFn = HGLOBAL(__cdecl*)(const BYTE* data, DWORD length);
// The writer is told to use this block size, so a B-byte input yields exactly one block and larger
// inputs split at each multiple of B.
constexpr uint32_t B = kMinBlockSize;
// decompress_block reports failure with the handle value -1, kept apart from a null handle, which
// Block treats as a failure of its own.
const HGLOBAL kFailed = reinterpret_cast<HGLOBAL>(static_cast<INT_PTR>(-1));

// Each noise byte picks one of the phrase's 19 characters by its value mod 19, so the result
// repeats enough that the writer compresses rather than stores it.
Bytes TextLike(size_t size, uint32_t seed) {
    Bytes bytes = Noise(size, seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>("the pack of a game "[b % 19]);
    return bytes;
}

// Joins the parts in order, which lets one input mix compressible text with noise.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

BlockStreamOptions Options() {
    BlockStreamOptions options;
    options.blockSize = B;
    return options;
}

// The stream's blocks as the index places them.
std::vector<BlockSpan> SpansOf(const Bytes& stream) {
    BlockStreamHeader header;
    std::vector<BlockSpan> spans;
    // Both reads take the whole vector as buffer and size; a failure is recorded but the spans,
    // possibly empty, are still returned, so callers assert the count before indexing.
    EXPECT_EQ(ReadBlockStreamHeader(stream.data(), stream.size(), stream.size(), header), BlockStreamResult::Ok);
    EXPECT_EQ(ReadBlockIndex(stream.data(), stream.size(), stream.size(), header, spans), BlockStreamResult::Ok);
    return spans;
}

class BlockStreamDll : public ::testing::Test {
protected:
    // The three exports are looked up once per test; an ASSERT here ends the test before any body
    // runs against a missing library or export.
    void SetUp() override {
        m_library.reset(LoadLibraryA(testkit::CompressorPath().c_str()));
        ASSERT_TRUE(m_library);
        m_into = Export<DecompressIntoFn>(kBlockExport);
        m_block = Export<DecompressBlockFn>(kCompressorExport);
        m_stream = Export<DecompressStreamFn>(kStreamExport);
        ASSERT_NE(m_into, nullptr);
        ASSERT_NE(m_block, nullptr);
        ASSERT_NE(m_stream, nullptr);
    }

    template <typename Fn>
    Fn Export(const char* name) {
        // GetProcAddress gives a generic procedure pointer, which is converted through void* to
        // the requested function-pointer type; a name that is not exported gives null.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_library.get(), name)));
    }

    // decompress_block's result copied out and freed; false for -1.
    bool Block(const Bytes& in, Bytes& out) {
        // Cleared first so that a failed call leaves out empty rather than holding an earlier
        // result.
        out.clear();
        const HGLOBAL result = m_block(in.data(), static_cast<DWORD>(in.size()));
        if (result == kFailed) return false;
        if (result == nullptr) {
            ADD_FAILURE() << "decompress_block gave no block and no failure";
            return false;
        }
        // The handle's size is taken as the expanded length; a zero-size result is accepted and
        // copies nothing.
        out.resize(GlobalSize(result));
        const void* bytes = GlobalLock(result);
        if (!out.empty()) std::memcpy(out.data(), bytes, out.size());
        GlobalUnlock(result);
        // The handle is freed once copied, so each call's result is released before the next call.
        GlobalFree(result);
        return true;
    }

    kesh::UniqueModule m_library;
    DecompressIntoFn m_into = nullptr;
    DecompressBlockFn m_block = nullptr;
    DecompressStreamFn m_stream = nullptr;
};

// ---- decompress_into ----------------------------------------------------------

TEST_F(BlockStreamDll, IntoExpandsOneBlockExactlyOrNotAtAllAndNeverPastItsBuffer) {
    const Bytes input = TextLike(B, 1);
    const Bytes stream = WriteBlockStream(input, Options());
    const std::vector<BlockSpan> spans = SpansOf(stream);
    ASSERT_EQ(spans.size(), 1u);
    ASSERT_FALSE(spans[0].stored);
    // The only block runs from its index offset to the end of the stream, so this slice is exactly
    // what decompress_into is given.
    const Bytes block(stream.begin() + static_cast<std::ptrdiff_t>(spans[0].offset), stream.end());
    Bytes typeFlipped = block;
    // The block type sits in bits 1 and 2 of the first byte; dynamic is 2, so flipping bit 1 makes
    // it 3.
    typeFlipped[0] ^= 0x02;  // dynamic Huffman becomes the reserved type
    Bytes trailing = block;
    // One zero byte past the block's end, which decompress_into must refuse rather than ignore.
    trailing.push_back(0);

    struct Case {
        const char* why;
        Bytes in;
        uint32_t outSize;
        int result;
    };
    const std::vector<Case> cases = {
        {"the block", block, B, 1},
        {"room for one byte less: refused, not cut", block, B - 1, 0},
        {"room for one byte more: refused, not short", block, B + 1, 0},
        {"its last byte missing", Bytes(block.begin(), block.end() - 1), B, 0},
        {"a byte after its end: the index said otherwise", trailing, B, 0},
        {"the block type flipped", typeFlipped, B, 0},
        {"a single zero byte", Bytes{0}, B, 0},
    };
    // Every buffer is followed by 4096 bytes of 0xA5; any other value there afterwards means the
    // call wrote beyond outSize.
    constexpr size_t kGuard = 4096;
    for (const Case& c : cases) {
        // The buffer is followed by guard bytes the call must leave alone.
        Bytes out(c.outSize + kGuard, 0xA5);
        // outSize is passed, not out.size(), so the guard bytes lie outside what the call may
        // touch.
        EXPECT_EQ(m_into(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(), c.outSize), c.result) << c.why;
        for (size_t i = c.outSize; i < out.size(); ++i) {
            if (out[i] != 0xA5) {
                ADD_FAILURE() << c.why << ": wrote past its buffer at " << i - c.outSize;
                break;
            }
        }
        // Only the accepted case compares content; refused cases need only leave the guard intact.
        if (c.result == 1) {
            EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin())) << c.why;
        }
    }
    // Nothing to read, or nowhere to write.
    Bytes out(B);
    // Each call has exactly one null pointer or zero length among otherwise valid arguments, and
    // each must return 0.
    EXPECT_EQ(m_into(nullptr, static_cast<uint32_t>(block.size()), out.data(), B), 0);
    EXPECT_EQ(m_into(block.data(), 0, out.data(), B), 0);
    EXPECT_EQ(m_into(block.data(), static_cast<uint32_t>(block.size()), nullptr, B), 0);
}

// Each thread expands its own blocks again and again while the others do:
// libdeflate keeps no state between calls that two threads could share.
TEST_F(BlockStreamDll, IntoExpandsOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<Bytes> inputs;
    std::vector<Bytes> blocks;
    for (int t = 0; t < kThreads; ++t) {
        // Text, then B/8 of noise, then text, totalling the B bytes the single output buffer
        // holds; seeds differ per thread, so no two blocks are alike.
        inputs.push_back(Concat({TextLike(B / 2, 10 + t), Noise(B / 8, 20 + t), TextLike(B / 2 - B / 8, 30 + t)}));
        const Bytes stream = WriteBlockStream(inputs.back(), Options());
        const std::vector<BlockSpan> spans = SpansOf(stream);
        ASSERT_EQ(spans.size(), 1u);
        ASSERT_FALSE(spans[0].stored);
        blocks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(spans[0].offset), stream.end());
    }
    std::atomic<int> wrong{0};
    // All threads spin on go before their first call, so the calls overlap instead of running one
    // by one as the threads start.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Bytes out(B);
            while (!go) std::this_thread::yield();
            for (int round = 0; round < 20; ++round) {
                // Zeroed every round, so a call that returns 1 without writing every byte cannot
                // pass on the previous round's output.
                std::fill(out.begin(), out.end(), 0);
                const int result = m_into(blocks[t].data(), static_cast<uint32_t>(blocks[t].size()), out.data(), B);
                // wrong counts bad rounds across all threads and is atomic because every thread
                // may increment it.
                if (result != 1 || out != inputs[t]) ++wrong;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- the whole block stream through decompress_block and decompress_stream ----

struct StreamRun {
    // Shared by ReadPiece and WritePiece through the context pointer: input and pieceSize drive
    // reads, at is the read position, refuseAfter is how many writes are accepted (SIZE_MAX
    // accepts all), and the rest record what was written.
    const Bytes* input = nullptr;
    size_t pieceSize = 0;
    size_t at = 0;
    size_t refuseAfter = SIZE_MAX;
    size_t piecesTaken = 0;
    size_t largestPiece = 0;
    Bytes output;
};

uint32_t __cdecl ReadPiece(void* context, const uint8_t** piece) {
    auto* run = static_cast<StreamRun*>(context);
    // Once the input is used up, left is 0, so every later call returns 0.
    const size_t left = run->input->size() - run->at;
    const size_t size = left < run->pieceSize ? left : run->pieceSize;
    *piece = run->input->data() + run->at;
    run->at += size;
    return static_cast<uint32_t>(size);
}

int __cdecl WritePiece(void* context, const uint8_t* piece, uint32_t length) {
    auto* run = static_cast<StreamRun*>(context);
    // After refuseAfter accepted writes every further write returns 0 uncounted; with 2, writes
    // one and two succeed and the third is refused.
    if (run->piecesTaken == run->refuseAfter) return 0;
    ++run->piecesTaken;
    // largestPiece lets the test bound how much the export hands over in a single write.
    run->largestPiece = std::max<size_t>(run->largestPiece, length);
    run->output.insert(run->output.end(), piece, piece + length);
    return 1;
}

TEST_F(BlockStreamDll, BothWholeStreamExportsTakeTheBlockStreamAndRefuseDamage) {
    // Text, noise (stored), text cut across blocks, a short last block.
    const Bytes input = Concat({TextLike(2 * B + 100, 41), Noise(B, 42), TextLike(B / 3, 43)});
    const Bytes stream = WriteBlockStream(input, Options());
    const std::vector<BlockSpan> spans = SpansOf(stream);
    // The input is 3B + 100 + B/3 bytes: blocks 0 and 1 are text, block 2 is 100 text bytes then
    // noise and must be stored, and block 3 is the last 100 noise bytes plus B/3 of text, short
    // and compressed.
    ASSERT_EQ(spans.size(), 4u);
    ASSERT_TRUE(spans[2].stored);
    ASSERT_FALSE(spans[3].stored);
    auto withWord = [&](uint32_t block, uint32_t word) {
        Bytes damaged = stream;
        // Index words follow the header at four bytes each, so block n's word sits at
        // kBlockStreamHeaderSize + 4n.
        StoreU32(damaged.data() + kBlockStreamHeaderSize + 4 * block, word);
        return damaged;
    };
    auto flipped = [&](size_t at, uint8_t bit) {
        Bytes damaged = stream;
        damaged[at] ^= bit;
        return damaged;
    };
    const Bytes oneBlock = TextLike(1000, 44);
    const Bytes oneStored = Bytes{7};
    struct Case {
        const char* why;
        Bytes in;
        bool ok;
        Bytes expected;
    };
    // Block 3's word set to its expanded size reaches past the end of the stream, and block 0's
    // stored size less one leaves a byte that belongs to no block.
    const std::vector<Case> cases = {
        {"many blocks, some stored", stream, true, input},
        {"one block", WriteBlockStream(oneBlock, Options()), true, oneBlock},
        {"one stored byte", WriteBlockStream(oneStored, Options()), true, oneStored},
        {"a terminator, record and trailer after it", Concat({stream, Bytes(4 + 12 + 16, 0)}), true, input},
        {"the last block cut by a byte", Bytes(stream.begin(), stream.end() - 1), false, {}},
        {"the index cut", Bytes(stream.begin(), stream.begin() + kBlockStreamHeaderSize + 8), false, {}},
        {"only the header", Bytes(stream.begin(), stream.begin() + kBlockStreamHeaderSize), false, {}},
        {"an index word that points past the stream", withWord(3, spans[3].expandedSize), false, {}},
        {"an index word one byte short", withWord(0, spans[0].storedSize - 1), false, {}},
        {"the first block's type flipped", flipped(spans[0].offset, 0x02), false, {}},
        {"the expanded size one less", flipped(16, 0x01), false, {}},
        {"a block count that contradicts the size", flipped(12, 0x01), false, {}},
        {"a format this library does not know", flipped(4, 0x02), false, {}},
    };
    for (const Case& c : cases) {
        Bytes whole;
        // decompress_block gets the stream whole in one buffer; the stream export is then tried at
        // several piece sizes.
        EXPECT_EQ(Block(c.in, whole), c.ok) << c.why << " (decompress_block)";
        if (c.ok) {
            EXPECT_TRUE(whole == c.expected) << c.why << " (decompress_block)";
        }
        // Pieces of one and seven bytes cut the header, index words and blocks at every kind of
        // boundary; 1 << 30 hands over the whole input in one read.
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{65536}, size_t{1} << 30}) {
            if (piece == 1 && c.in.size() > 100000) continue;  // a byte at a time is slow under emulation
            StreamRun run;
            run.input = &c.in;
            run.pieceSize = piece;
            EXPECT_EQ(m_stream(&ReadPiece, &WritePiece, &run), c.ok ? 1 : 0) << c.why << ", pieces of " << piece;
            if (c.ok) {
                EXPECT_TRUE(run.output == c.expected) << c.why << ", pieces of " << piece;
            } else {
                // A refused stream may already have written some pieces, but never as many bytes
                // as the sound input.
                EXPECT_LT(run.output.size(), input.size()) << c.why << ": never all of it, as if sound";
            }
            // Whatever the piece size or result, no single write may exceed 1 MiB.
            EXPECT_LE(run.largestPiece, size_t{1} << 20) << c.why;
        }
    }
    // A refused piece stops the expansion at once.
    StreamRun refused;
    refused.input = &stream;
    refused.pieceSize = 65536;
    // Two writes are accepted and the third is refused; the export must return 0, and piecesTaken
    // shows that only the two accepted writes were counted.
    refused.refuseAfter = 2;
    EXPECT_EQ(m_stream(&ReadPiece, &WritePiece, &refused), 0);
    EXPECT_EQ(refused.piecesTaken, 2u);
}

// The zlib stream still expands through both exports beside the block
// stream, and a decompressor with decompress_block alone takes both forms.
TEST_F(BlockStreamDll, TheZlibStreamStillExpandsAndTheBlockOnlyLibraryTakesBoth) {
    const Bytes input = Concat({TextLike(B + 10, 51), Noise(B / 2, 52)});
    // The same input through both writers: CompressStream gives the zlib form and WriteBlockStream
    // the block form.
    const Bytes zlib = CompressStream(input);
    const Bytes blocks = WriteBlockStream(input, Options());
    Bytes out;
    ASSERT_TRUE(Block(zlib, out));
    EXPECT_TRUE(out == input);
    StreamRun run;
    run.input = &zlib;
    run.pieceSize = 4096;
    EXPECT_EQ(m_stream(&ReadPiece, &WritePiece, &run), 1);
    EXPECT_TRUE(run.output == input);

    // A second library exporting decompress_block alone must expand both forms to the same bytes.
    kesh::UniqueModule blockOnly(LoadLibraryA(testkit::StandInPath("compress_blockonly").c_str()));
    ASSERT_TRUE(blockOnly);
    const auto expand = reinterpret_cast<DecompressBlockFn>(
        reinterpret_cast<void*>(GetProcAddress(blockOnly.get(), kCompressorExport)));
    ASSERT_NE(expand, nullptr);
    for (const Bytes* stream : {&zlib, &blocks}) {
        const HGLOBAL result = expand(stream->data(), static_cast<DWORD>(stream->size()));
        ASSERT_NE(result, kFailed);
        // The handle size must equal the input length exactly, not merely be large enough.
        ASSERT_EQ(GlobalSize(result), input.size());
        EXPECT_EQ(std::memcmp(GlobalLock(result), input.data(), input.size()), 0);
        GlobalUnlock(result);
        GlobalFree(result);
    }
}

}  // namespace
}  // namespace kesh::pack::test
