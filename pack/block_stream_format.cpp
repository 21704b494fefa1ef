#include "pack/block_stream_format.h"

#include "common/byte_cursor.h"

namespace kesh::pack {

bool IsBlockStream(const uint8_t* data, size_t size) {
    return data != nullptr && size >= 4 && LoadU32(data) == kBlockStreamMagic;
}

BlockStreamResult ReadBlockStreamHeader(const uint8_t* data, size_t size, uint64_t streamBytes,
                                        BlockStreamHeader& header) {
    if (!IsBlockStream(data, size)) return BlockStreamResult::NotBlockStream;
    ByteCursor cursor(data, size);
    uint32_t magic = 0, format = 0, blockSize = 0, blockCount = 0, low = 0, high = 0;
    if (!cursor.ReadU32(magic) || !cursor.ReadU32(format) || !cursor.ReadU32(blockSize) ||
        !cursor.ReadU32(blockCount) || !cursor.ReadU32(low) || !cursor.ReadU32(high)) {
        return BlockStreamResult::Damaged;
    }
    if (format != kBlockStreamFormat) return BlockStreamResult::Unsupported;
    if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize) return BlockStreamResult::Unsupported;
    const uint64_t expanded = (static_cast<uint64_t>(high) << 32) | low;
    if (expanded == 0) return BlockStreamResult::Damaged;
    // Every block holds at least one byte: N is fixed by E and B. Checked
    // before anything is multiplied by N.
    const uint64_t wanted = (expanded - 1) / blockSize + 1;
    if (wanted != blockCount) return BlockStreamResult::Damaged;
    // The index, and one stored byte a block at least, must fit the stream.
    if (streamBytes < kBlockStreamHeaderSize || (streamBytes - kBlockStreamHeaderSize) / 5 < blockCount) {
        return BlockStreamResult::Damaged;
    }
    header.blockSize = blockSize;
    header.blockCount = blockCount;
    header.expandedSize = expanded;
    return BlockStreamResult::Ok;
}

uint64_t BlockIndexEnd(const BlockStreamHeader& header) {
    return kBlockStreamHeaderSize + 4 * static_cast<uint64_t>(header.blockCount);
}

BlockStreamResult ReadBlockIndex(const uint8_t* data, size_t size, uint64_t streamBytes,
                                 const BlockStreamHeader& header, std::vector<BlockSpan>& spans) {
    spans.clear();
    const uint64_t indexEnd = BlockIndexEnd(header);
    if (indexEnd > size || indexEnd > streamBytes) return BlockStreamResult::Damaged;
    ByteCursor cursor(data, size);
    if (!cursor.Skip(kBlockStreamHeaderSize)) return BlockStreamResult::Damaged;
    spans.reserve(header.blockCount);
    uint64_t offset = indexEnd;
    uint64_t expandedLeft = header.expandedSize;
    for (uint32_t i = 0; i < header.blockCount; ++i) {
        uint32_t word = 0;
        if (!cursor.ReadU32(word)) break;
        BlockSpan span;
        span.offset = offset;
        span.stored = (word & kStoredBlockBit) != 0;
        span.storedSize = word & ~kStoredBlockBit;
        span.expandedSize = static_cast<uint32_t>(expandedLeft < header.blockSize ? expandedLeft : header.blockSize);
        const bool sizeFits = span.stored ? span.storedSize == span.expandedSize
                                          : span.storedSize >= 1 && span.storedSize <= span.expandedSize;
        if (!sizeFits || span.storedSize > streamBytes - offset) {
            spans.clear();
            return BlockStreamResult::Damaged;
        }
        offset += span.storedSize;
        expandedLeft -= span.expandedSize;
        spans.push_back(span);
    }
    if (spans.size() != header.blockCount) {
        spans.clear();
        return BlockStreamResult::Damaged;
    }
    return BlockStreamResult::Ok;
}

uint64_t BlockStreamEnd(const BlockStreamHeader& header, const std::vector<BlockSpan>& spans) {
    if (spans.empty()) return BlockIndexEnd(header);
    return spans.back().offset + spans.back().storedSize;
}

}  // namespace kesh::pack
