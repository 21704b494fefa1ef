// Writing the block stream (pack/block_stream_format.h), the compressed form
// keshpack makes by default: the expanded pack is cut into blocks of one
// size, each compressed on its own with libdeflate as raw DEFLATE on every
// core, or stored as it is when it would not shrink enough. The launcher
// then expands the blocks on several threads at once. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pack/block_stream_format.h"
#include "pack/tool/pack_stream_writer.h"

namespace kesh::pack {

// Chosen by measuring on game-like data (textures, sounds, meshes, text,
// programs and files compressed already): a MiB block loses about a
// thousandth of the ratio against blocks of 4 MiB, and lets the launcher
// keep four decoding threads with several blocks each in flight within its
// memory bound. Larger blocks cost the launcher memory; smaller ones ratio.
inline constexpr uint32_t kDefaultBlockSize = 1u << 20;
// A block is stored when DEFLATE leaves it at this many thousandths of its
// size or more: what it would save is then less than what its expansion
// costs the player at every start, and such blocks (media compressed
// already) make the bulk of a game's bytes that shrink little.
inline constexpr uint32_t kDefaultStorePermille = 950;
// libdeflate's levels run from 1 (fastest) to 12 (smallest).
inline constexpr int kLargestBlockLevel = 12;
inline constexpr int kDefaultBlockLevel = 9;

struct BlockStreamOptions {
    uint32_t blockSize = kDefaultBlockSize;  // kMinBlockSize..kMaxBlockSize
    int level = kDefaultBlockLevel;          // libdeflate's, 1..12
    // A block is stored when its DEFLATE form takes this many thousandths
    // of it or more (1..1000; 1000 stores only blocks that do not shrink).
    uint32_t storePermille = kDefaultStorePermille;
    unsigned threads = 0;  // 0: one per core
};

class ParallelBlockDeflate;

// The block stream of exactly expandedSize bytes written to it. The header
// and an index of zeros go out at once; the blocks follow as they are
// compressed, in order; Finish writes the index over the zeros. The bytes
// depend on the input and the options only, never on the number of threads
// or on how the input was cut into writes. Throws std::invalid_argument for
// options out of range or an expanded size of 0 or of more blocks than a
// 32-bit count; Write throws std::length_error for bytes past expandedSize,
// Finish for fewer. Both throw what the sink throws, and std::runtime_error
// when libdeflate fails; after a throw every later call throws
// std::logic_error. Destroying the sink stops its threads whatever happened.
class BlockStreamSink : public ByteSink {
public:
    BlockStreamSink(PatchableSink& out, uint64_t expandedSize, const BlockStreamOptions& options = {});
    ~BlockStreamSink() override;
    BlockStreamSink(const BlockStreamSink&) = delete;
    BlockStreamSink& operator=(const BlockStreamSink&) = delete;

    void Write(const uint8_t* data, size_t size) override;
    void Finish();
    // Bytes written to out so far: header, index and the blocks done.
    uint64_t StreamBytes() const;

private:
    std::unique_ptr<ParallelBlockDeflate> m_deflate;
};

// The stored size of a block of size bytes whose DEFLATE form took
// compressed bytes (0: it did not fit below the threshold): the block's
// index word. Exposed for the tests of the threshold.
uint32_t BlockWord(uint32_t size, size_t compressed);
// The most DEFLATE bytes a block of size bytes may take and still be kept
// compressed; 0 when it is stored whatever it compresses to.
size_t MostKeptBytes(uint32_t size, uint32_t storePermille);

}  // namespace kesh::pack
