/*
 * Parses the block stream's header and index, and turns each block word into the place and size of
 * its block. ReadBlockStreamHeader checks the counts against each other and against streamBytes.
 * BlockIndexWalk then takes the words in order, keeping a running offset and the expanded bytes
 * left, so each block starts where the one before ended. ReadBlockIndex runs that walk over an
 * index held in memory.
 */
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
    // The magic is read again only to move the cursor past it; with fewer than 24 bytes a read
    // fails and the header counts as Damaged.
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
    // Widened to 64 bits before the multiplication, so an N near 2^32 does not wrap.
    return kBlockStreamHeaderSize + 4 * static_cast<uint64_t>(header.blockCount);
}

BlockIndexWalk::BlockIndexWalk(const BlockStreamHeader& header, uint64_t streamBytes)
    : m_header(header),
      m_streamBytes(streamBytes),
      m_offset(BlockIndexEnd(header)),
      m_expandedLeft(header.expandedSize) {}

BlockStreamResult BlockIndexWalk::Next(uint32_t word, BlockSpan& span) {
    // A walk that has failed, or has already taken N words, fails again on every later call.
    if (m_damaged || m_taken == m_header.blockCount) {
        m_damaged = true;
        return BlockStreamResult::Damaged;
    }
    span.offset = m_offset;
    span.stored = (word & kStoredBlockBit) != 0;
    span.storedSize = word & ~kStoredBlockBit;
    // Every block but the last expands to B, and the last gets what is left: with E = 2,500,000
    // and B = 1,048,576, the third block gets 402,848 bytes.
    span.expandedSize =
        static_cast<uint32_t>(m_expandedLeft < m_header.blockSize ? m_expandedLeft : m_header.blockSize);
    const bool sizeFits = span.stored ? span.storedSize == span.expandedSize
                                      : span.storedSize >= 1 && span.storedSize <= span.expandedSize;
    // The offset is compared first so that streamBytes - m_offset cannot wrap below zero.
    if (!sizeFits || m_offset > m_streamBytes || span.storedSize > m_streamBytes - m_offset) {
        m_damaged = true;
        return BlockStreamResult::Damaged;
    }
    m_offset += span.storedSize;
    m_expandedLeft -= span.expandedSize;
    ++m_taken;
    return BlockStreamResult::Ok;
}

BlockStreamResult ReadBlockIndex(const uint8_t* data, size_t size, uint64_t streamBytes,
                                 const BlockStreamHeader& header, std::vector<BlockSpan>& spans) {
    spans.clear();
    const uint64_t indexEnd = BlockIndexEnd(header);
    if (indexEnd > size || indexEnd > streamBytes) return BlockStreamResult::Damaged;
    ByteCursor cursor(data, size);
    if (!cursor.Skip(kBlockStreamHeaderSize)) return BlockStreamResult::Damaged;
    spans.reserve(header.blockCount);
    BlockIndexWalk walk(header, streamBytes);
    for (uint32_t i = 0; i < header.blockCount; ++i) {
        uint32_t word = 0;
        BlockSpan span;
        if (!cursor.ReadU32(word) || walk.Next(word, span) != BlockStreamResult::Ok) {
            // Spans already pushed are dropped, so a Damaged index leaves none behind.
            spans.clear();
            return BlockStreamResult::Damaged;
        }
        spans.push_back(span);
    }
    return BlockStreamResult::Ok;
}

uint64_t BlockStreamEnd(const BlockStreamHeader& header, const std::vector<BlockSpan>& spans) {
    if (spans.empty()) return BlockIndexEnd(header);
    // Blocks lie end to end from the end of the index, so the end of the last block is the end of
    // the stream.
    return spans.back().offset + spans.back().storedSize;
}

}  // namespace kesh::pack
