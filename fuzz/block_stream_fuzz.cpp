// The block stream's header and index reader and compress.dll's block
// decoder against arbitrary bytes:
//  - every block the index places lies inside the input, right after the
//    one before it, with the sizes the format allows, and the blocks expand
//    to exactly the header's size; the word-at-a-time walk agrees with the
//    whole-index reader;
//  - the decoder never writes past the buffer it is given (guard bytes on
//    both sides stay as they were), and succeeds only with exactly the
//    buffer's size;
//  - the pack tool's reader, where it expands the stream whole, gives what
//    the decoder gives block by block.
// The input is read twice: as a stream, and as a raw DEFLATE block whose
// expanded size is its first two bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/block_stream_format.h"
#include "pack/compress_dll/block_inflate.h"
#include "pack/tool/pack_writer.h"

namespace {

using namespace kesh::pack;

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
// Blocks larger than this are placed but not expanded: a run stays quick.
constexpr uint32_t kLargestExpandedBlock = 256u << 10;

// Expands one block between guard bytes; aborts on a write outside it.
bool GuardedInflate(BlockInflater& inflater, const uint8_t* in, uint32_t inSize, uint32_t outSize,
                    std::vector<uint8_t>& out) {
    std::vector<uint8_t> buffer(kGuard + outSize + kGuard, kGuardByte);
    const bool ok = inflater.Inflate(in, inSize, buffer.data() + kGuard, outSize);
    for (size_t i = 0; i < kGuard; ++i) {
        if (buffer[i] != kGuardByte || buffer[kGuard + outSize + i] != kGuardByte) std::abort();
    }
    out.assign(buffer.begin() + kGuard, buffer.begin() + kGuard + outSize);
    return ok;
}

void CheckStream(const uint8_t* data, size_t size) {
    BlockStreamHeader header;
    if (ReadBlockStreamHeader(data, size, size, header) != BlockStreamResult::Ok) return;
    if (header.blockSize < kMinBlockSize || header.blockSize > kMaxBlockSize) std::abort();
    if (header.blockCount == 0 || header.expandedSize == 0) std::abort();
    if (BlockIndexEnd(header) > size) std::abort();  // the header reader bounds the index by the input
    std::vector<BlockSpan> spans;
    if (ReadBlockIndex(data, size, size, header, spans) != BlockStreamResult::Ok) return;
    if (spans.size() != header.blockCount) std::abort();

    BlockIndexWalk walk(header, ~uint64_t{0});
    uint64_t offset = BlockIndexEnd(header);
    uint64_t expanded = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const BlockSpan& span = spans[i];
        if (span.offset != offset || span.offset > size || span.storedSize > size - span.offset) std::abort();
        if (span.expandedSize == 0 || span.expandedSize > header.blockSize) std::abort();
        if (i + 1 < spans.size() && span.expandedSize != header.blockSize) std::abort();
        if (span.stored ? span.storedSize != span.expandedSize
                        : span.storedSize == 0 || span.storedSize > span.expandedSize) {
            std::abort();
        }
        BlockSpan walked;
        const uint32_t word = kesh::LoadU32(data + kBlockStreamHeaderSize + 4 * i);
        if (walk.Next(word, walked) != BlockStreamResult::Ok || walked.offset != span.offset ||
            walked.storedSize != span.storedSize || walked.expandedSize != span.expandedSize ||
            walked.stored != span.stored) {
            std::abort();
        }
        offset += span.storedSize;
        expanded += span.expandedSize;
    }
    if (!walk.Done() || expanded != header.expandedSize) std::abort();
    if (BlockStreamEnd(header, spans) != offset) std::abort();
    if (header.expandedSize > kLargestExpandedBlock) return;

    // Block by block with compress.dll's decoder, then whole with the tool's
    // reader: both or neither, and the same bytes.
    BlockInflater inflater;
    if (!inflater.Ready()) return;
    std::vector<uint8_t> byBlocks;
    bool whole = true;
    for (const BlockSpan& span : spans) {
        const uint8_t* in = data + span.offset;
        std::vector<uint8_t> block;
        if (span.stored) {
            block.assign(in, in + span.storedSize);
        } else if (!GuardedInflate(inflater, in, span.storedSize, span.expandedSize, block)) {
            whole = false;
            break;
        }
        byBlocks.insert(byBlocks.end(), block.begin(), block.end());
    }
    std::vector<uint8_t> expandedByTool;
    const bool toolWhole = ExpandBlockStream(data, size, expandedByTool);
    if (toolWhole != whole) std::abort();
    if (whole && expandedByTool != byBlocks) std::abort();
}

// The input as one raw DEFLATE block of the size its first two bytes give.
void CheckRawBlock(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const uint32_t outSize = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8);
    BlockInflater inflater;
    if (!inflater.Ready()) return;
    std::vector<uint8_t> out;
    if (GuardedInflate(inflater, data + 2, static_cast<uint32_t>(size - 2), outSize, out)) {
        // A success is exact: one byte less room must fail.
        if (outSize != 0) {
            std::vector<uint8_t> shorter;
            if (GuardedInflate(inflater, data + 2, static_cast<uint32_t>(size - 2), outSize - 1, shorter)) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckStream(data, size);
    CheckRawBlock(data, size);
    return 0;
}
