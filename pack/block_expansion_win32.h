// The expansion of a block stream (pack/block_stream_format.h), the form of
// a compressed pack that expands on several threads at once. The main
// thread reads the blocks in the order of the file, hands each to the
// integrity check as it passes and, for a compressed block, to one of the
// decoding threads (as many as the machine has processors, at most
// kMostThreads); it then hands the expansion on in pack order, in pieces of
// at most kOutputPiece, while the threads decode the blocks after it. A
// stored block is copied as read, without the decompressor.
//
// Memory is bounded whatever the game's size: the blocks between the one
// being read and the one being handed on, their stored and expanded bytes
// together, take at most kBlockMemory (or one block alone, when that is
// more); a compressed block's stored bytes go as soon as it is decoded and
// hashed; the index is read kIndexWindowWords at a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "pack/block_stream_format.h"
#include "pack/decompressor_api_win32.h"

namespace kesh::pack {

class PackCheck;
class PackSource;

inline constexpr unsigned kMostThreads = 4;
inline constexpr uint32_t kOutputPiece = 1u << 20;
// With 1 MiB blocks (keshpack's) about six in flight, enough to keep four
// threads busy beside the one being handed on; with the format's largest
// (4 MiB), two. Under Wine here a compressed game peaked 26 MiB above the
// smallest one with 14 MiB, 18 MiB with 6: with the launcher's own buffers,
// the decompressor and the threads beside it, 10 MiB keeps a game within
// 24 MiB of the smallest one, whatever its size.
inline constexpr uint64_t kBlockMemory = 10u << 20;
inline constexpr uint32_t kIndexWindowWords = 1024;

// Takes the expansion, in order.
class ExpandedBytes {
public:
    virtual ~ExpandedBytes() = default;
    // False stops the expansion (a write that failed).
    virtual bool Take(const uint8_t* piece, size_t size) = 0;
};

enum class BlockExpansionEnd {
    Whole,      // every block expanded to its size and was taken
    Damaged,    // a block that does not expand to its size, or bytes that cannot be read
    Cancelled,  // the player stopped it (common/progress.h)
    Stopped,    // Take refused a piece
};

class BlockExpansion {
public:
    // The stream begins at streamOffset of the source and takes at most
    // streamBytes (up to the end of the pack).
    BlockExpansion(const PackSource& source, uint64_t streamOffset, uint64_t streamBytes);

    // Reads the header and checks the whole index, before any block is
    // read: NotBlockStream (the stream is of the single zlib form), Ok, or
    // else a stream that cannot be expanded.
    BlockStreamResult Open();
    // Whether any block is compressed, and so the decompressor is needed.
    bool NeedsDecompressor() const { return m_compressedBlocks != 0; }
    uint64_t ExpandedSize() const { return m_header.expandedSize; }

    // Expands every block after Open gave Ok. decompress may be null when
    // no block needs it. Every block is expanded even after the walk of the
    // expansion has ended, so that a damaged block is told as one.
    BlockExpansionEnd Run(DecompressIntoFn decompress, PackCheck& check, ExpandedBytes& out);

private:
    const PackSource& m_source;
    uint64_t m_streamOffset;
    uint64_t m_streamBytes;
    BlockStreamHeader m_header;
    uint32_t m_compressedBlocks = 0;
};

}  // namespace kesh::pack
