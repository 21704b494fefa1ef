// The block stream: the compressed form of a pack that expands on several
// threads at once. Like the single zlib stream it replaces as keshpack's
// default, it follows the "compress.dll" entry and its expansion is the plain
// pack (entries and terminator). Unlike it, the expansion is cut into blocks
// of one size, each compressed on its own as raw DEFLATE (RFC 1951) or, when
// it would not shrink enough, stored as it is; an index of the blocks' stored
// sizes says where each one lies, so any block can be expanded without the
// others. Defined once here for the launcher, compress.dll, the pack tool and
// the tests. Portable.
//
//   u32 magic         the bytes 'K' 'B' 'L' 'K'. A zlib stream's first byte
//                     has 8 in its low four bits and 'K' (0x4B) has 11, so
//                     the two forms are told apart by their first byte.
//   u32 format        1
//   u32 block size B  expanded bytes of every block but the last, which holds
//                     the rest (1 to B bytes); kMinBlockSize <= B <= kMaxBlockSize
//   u32 block count N N = ceil(E / B): every block holds at least one byte
//   u32 expanded size E, low half
//   u32 expanded size E, high half (E >= 1; a pack holds its terminator)
//   N x u32 block word
//                     bits 0-30: the block's stored size S;
//                     bit 31 set: the block is stored as it is, and S equals
//                     its expanded size; clear: S bytes of raw DEFLATE that
//                     expand to exactly the block's expanded size, with
//                     1 <= S <= that size (a block that does not shrink is
//                     stored instead)
//   the N blocks, in order, each S bytes
//
// What follows the last block (the terminator, integrity record and trailer
// of an appended pack) is not part of the stream and is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesh::pack {

inline constexpr uint32_t kBlockStreamMagic = 0x4B4C424Bu;  // "KBLK"
inline constexpr uint32_t kBlockStreamFormat = 1;
inline constexpr size_t kBlockStreamHeaderSize = 24;  // before the index
inline constexpr uint32_t kMinBlockSize = 64u * 1024;
// The launcher holds a few blocks per thread at once; this bounds its memory
// whatever the game's size.
inline constexpr uint32_t kMaxBlockSize = 4u * 1024 * 1024;
inline constexpr uint32_t kStoredBlockBit = 0x80000000u;
// compress.dll's call that expands one block (pack/decompressor_api_win32.h):
// a decompressor without it cannot expand a block stream.
inline constexpr const char kBlockDecoderExport[] = "decompress_into";

struct BlockStreamHeader {
    uint32_t blockSize = 0;
    uint32_t blockCount = 0;
    uint64_t expandedSize = 0;
};

enum class BlockStreamResult {
    Ok,
    NotBlockStream,  // the first bytes are not the magic: perhaps a zlib stream
    Unsupported,     // the magic, but a format or block size this reader does not take
    Damaged,         // counts that contradict each other, or an index cut short
};

// Where one block lies and what it expands to.
struct BlockSpan {
    uint64_t offset = 0;        // of its first stored byte, from the stream's first byte
    uint32_t storedSize = 0;    // S
    uint32_t expandedSize = 0;  // B, or the rest for the last block
    bool stored = false;        // bit 31: copied, not inflated
};

// True when the bytes begin with the block stream's magic (4 bytes or more).
bool IsBlockStream(const uint8_t* data, size_t size);

// Reads the fixed header from the stream's first bytes. streamBytes is how
// many bytes the stream may take at most (up to the end of what follows the
// compressor entry); it bounds the index and the blocks.
BlockStreamResult ReadBlockStreamHeader(const uint8_t* data, size_t size, uint64_t streamBytes,
                                        BlockStreamHeader& header);

// Bytes of the header and the index together: 24 + 4 N.
uint64_t BlockIndexEnd(const BlockStreamHeader& header);

// The index read one word at a time, for a reader that meets the words in
// pieces (compress.dll's streaming export) or that must not hold a place for
// each block at once: the same rules as ReadBlockIndex, word by word.
class BlockIndexWalk {
public:
    // streamBytes as for ReadBlockStreamHeader; ~0 when the stream's length
    // is not known (a block that runs past the real end is then found when
    // its bytes run out).
    BlockIndexWalk(const BlockStreamHeader& header, uint64_t streamBytes);

    // The place of the next block from its word. Damaged when the word breaks
    // a rule above or the block would run past streamBytes, and for a word
    // after the last block; the walk then stays Damaged.
    BlockStreamResult Next(uint32_t word, BlockSpan& span);
    // True once every block's word was taken and found sound.
    bool Done() const { return !m_damaged && m_taken == m_header.blockCount; }

private:
    BlockStreamHeader m_header;
    uint64_t m_streamBytes;
    uint64_t m_offset;
    uint64_t m_expandedLeft;
    uint32_t m_taken = 0;
    bool m_damaged = false;
};

// Reads the N block words that follow the header (data holds the stream from
// its first byte, at least BlockIndexEnd bytes of it) into the blocks' places.
// Damaged when a word breaks a rule above or the blocks would run past
// streamBytes; spans is then empty.
BlockStreamResult ReadBlockIndex(const uint8_t* data, size_t size, uint64_t streamBytes,
                                 const BlockStreamHeader& header, std::vector<BlockSpan>& spans);

// Bytes of the whole stream (header, index and blocks): the offset of what
// follows it. Valid after ReadBlockIndex gave Ok.
uint64_t BlockStreamEnd(const BlockStreamHeader& header, const std::vector<BlockSpan>& spans);

}  // namespace kesh::pack
