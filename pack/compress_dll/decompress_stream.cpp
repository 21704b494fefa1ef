// compress.dll's streaming export: expands what follows the "compress.dll"
// entry a piece at a time, so that neither the launcher nor the library
// holds the whole pack. Both forms: a block stream
// (pack/block_stream_format.h), block by block with libdeflate, and one zlib
// stream, through zlib's inflate (libdeflate expands only whole buffers, and
// a zlib stream of any length must pass through fixed memory). Bytes after
// the stream's end are ignored, as decompress_block ignores them.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "block_inflate.h"
#include "common/byte_cursor.h"
#include "inflate_loop.h"
#include "pack/block_stream_format.h"
#include "pack/decompressor_api_win32.h"

namespace {

using kesh::pack::DecompressReadFn;
using kesh::pack::DecompressWriteFn;

constexpr uInt kOutputPiece = 256 * 1024;
// The most of a block handed to write at once.
constexpr uint32_t kLargestBlockPiece = 1u << 20;
// Index words read at a time.
constexpr uint32_t kIndexChunkWords = 1u << 16;

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};
// malloc's memory: a failed allocation is a null pointer here, never a throw.
using MallocBytes = std::unique_ptr<uint8_t, FreeMemory>;

// The pieces the launcher's read hands out, pulled as they are needed.
class Pieces {
public:
    Pieces(DecompressReadFn read, void* context) : m_read(read), m_context(context) {}

    // The next byte without taking it; false when the stream has none.
    bool PeekByte(uint8_t& byte) {
        if (m_left == 0 && !Pull()) return false;
        byte = m_piece[0];
        return true;
    }

    // The rest of the piece held, or the next piece: zlib's input.
    bool Next(const Bytef*& piece, uInt& size) {
        if (m_left == 0 && !Pull()) return false;
        piece = m_piece;
        size = m_left;
        m_piece += m_left;
        m_left = 0;
        return true;
    }

    // The next n bytes: a view into the piece held when they all lie in it,
    // else copied into scratch (room for n). False when the stream ends first.
    bool Take(uint32_t n, uint8_t* scratch, const uint8_t*& view) {
        if (n <= m_left) {
            view = m_piece;
            m_piece += n;
            m_left -= n;
            return true;
        }
        view = scratch;
        return CopyTo(scratch, n);
    }

    bool CopyTo(uint8_t* dest, uint32_t n) {
        while (n != 0) {
            if (m_left == 0 && !Pull()) return false;
            const uint32_t part = n < m_left ? n : m_left;
            std::memcpy(dest, m_piece, part);
            dest += part;
            n -= part;
            m_piece += part;
            m_left -= part;
        }
        return true;
    }

private:
    bool Pull() {
        if (m_ended) return false;
        const uint8_t* given = nullptr;
        const uint32_t length = m_read(m_context, &given);
        if (length == 0 || given == nullptr) {
            m_ended = true;
            return false;
        }
        m_piece = given;
        m_left = length;
        return true;
    }

    DecompressReadFn m_read;
    void* m_context;
    const uint8_t* m_piece = nullptr;
    uint32_t m_left = 0;
    bool m_ended = false;
};

// One buffer, handed to the launcher's write each time it is filled.
class CallbackOutput {
public:
    CallbackOutput(DecompressWriteFn write, void* context)
        : m_write(write), m_context(context), m_buffer(static_cast<uint8_t*>(std::malloc(kOutputPiece))) {}
    bool Ready() const { return static_cast<bool>(m_buffer); }
    bool Room(Bytef*& at, uInt& size) {
        at = m_buffer.get();
        size = kOutputPiece;
        return true;
    }
    bool Produced(uInt size) { return size == 0 || m_write(m_context, m_buffer.get(), size) != 0; }

private:
    DecompressWriteFn m_write;
    void* m_context;
    MallocBytes m_buffer;
};

bool HandOver(DecompressWriteFn write, void* context, const uint8_t* data, uint32_t size) {
    while (size != 0) {
        const uint32_t piece = size < kLargestBlockPiece ? size : kLargestBlockPiece;
        if (write(context, data, piece) == 0) return false;
        data += piece;
        size -= piece;
    }
    return true;
}

// The block stream in pieces: the header, the whole index (the blocks
// follow all of it; its words are checked as they come, so a damaged index
// ends the expansion before it is read whole), then one block at a time
// through a buffer of a block's size for its stored bytes and one for its
// expansion. A block whose bytes lie whole in one piece is read from there.
bool ExpandBlockStream(Pieces& in, DecompressWriteFn write, void* context) {
    using namespace kesh::pack;
    // The stream's length is not known: its blocks end where the index says,
    // and a block cut short is found when the pieces run out.
    constexpr uint64_t kUnknownStreamBytes = ~uint64_t{0};
    uint8_t headerBytes[kBlockStreamHeaderSize];
    BlockStreamHeader header;
    if (!in.CopyTo(headerBytes, sizeof headerBytes) ||
        ReadBlockStreamHeader(headerBytes, sizeof headerBytes, kUnknownStreamBytes, header) != BlockStreamResult::Ok) {
        return false;
    }
    if (header.blockCount > SIZE_MAX / 4) return false;
    MallocBytes index;
    size_t indexRoom = 0;
    BlockIndexWalk check(header, kUnknownStreamBytes);
    for (uint32_t read = 0; read < header.blockCount;) {
        const uint32_t left = header.blockCount - read;
        const uint32_t words = left < kIndexChunkWords ? left : kIndexChunkWords;
        // Grown as the words arrive: memory follows the bytes really there.
        if (size_t{read + words} * 4 > indexRoom) {
            size_t room = indexRoom == 0 ? size_t{kIndexChunkWords} * 4 : indexRoom * 2;
            if (room > size_t{header.blockCount} * 4) room = size_t{header.blockCount} * 4;
            void* grown = std::realloc(index.get(), room);
            if (grown == nullptr) return false;
            static_cast<void>(index.release());
            index.reset(static_cast<uint8_t*>(grown));
            indexRoom = room;
        }
        uint8_t* chunk = index.get() + size_t{read} * 4;
        if (!in.CopyTo(chunk, words * 4)) return false;
        for (uint32_t i = 0; i < words; ++i) {
            BlockSpan span;
            if (check.Next(kesh::LoadU32(chunk + size_t{i} * 4), span) != BlockStreamResult::Ok) return false;
        }
        read += words;
    }

    BlockInflater inflater;
    MallocBytes stored(static_cast<uint8_t*>(std::malloc(header.blockSize)));
    MallocBytes expanded(static_cast<uint8_t*>(std::malloc(header.blockSize)));
    if (!inflater.Ready() || !stored || !expanded) return false;
    BlockIndexWalk walk(header, kUnknownStreamBytes);
    for (uint32_t i = 0; i < header.blockCount; ++i) {
        BlockSpan span;
        if (walk.Next(kesh::LoadU32(index.get() + size_t{i} * 4), span) != BlockStreamResult::Ok) return false;
        const uint8_t* bytes = nullptr;
        if (!in.Take(span.storedSize, stored.get(), bytes)) return false;
        if (span.stored) {
            if (!HandOver(write, context, bytes, span.storedSize)) return false;
            continue;
        }
        if (!inflater.Inflate(bytes, span.storedSize, expanded.get(), span.expandedSize) ||
            !HandOver(write, context, expanded.get(), span.expandedSize)) {
            return false;
        }
    }
    return walk.Done();
}

}  // namespace

extern "C" int __cdecl decompress_stream(DecompressReadFn read, DecompressWriteFn write, void* context) {
    if (read == nullptr || write == nullptr) return 0;
    Pieces input(read, context);
    // The two forms differ in their first byte (pack/block_stream_format.h).
    uint8_t first = 0;
    if (!input.PeekByte(first)) return 0;
    if (first == static_cast<uint8_t>(kesh::pack::kBlockStreamMagic)) {
        return ExpandBlockStream(input, write, context) ? 1 : 0;
    }
    CallbackOutput output(write, context);
    if (!output.Ready()) return 0;
    return InflateAll(input, output) ? 1 : 0;
}
