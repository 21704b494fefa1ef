// compress.dll: expands what follows the "compress.dll" entry of a
// compressed pack into the plain pack (entries and terminator): a block
// stream (pack/block_stream_format.h), expanded with libdeflate straight into
// the result, or one zlib stream, inflated by zlib into a growing block.
//
// The result is a movable global memory block of exactly the expanded size,
// or (HGLOBAL)-1 when the stream is damaged or incomplete, or its expansion
// does not fit in memory. Bytes after the end of the stream are ignored. The
// block belongs to the caller's process; the caller may free it.
#include <windows.h>

#include <cstring>

#include "block_inflate.h"
#include "common/byte_cursor.h"
#include "common/unique_any_win32.h"
#include "inflate_loop.h"
#include "pack/block_stream_format.h"

namespace {

const HGLOBAL kFailed = reinterpret_cast<HGLOBAL>(static_cast<INT_PTR>(-1));

// A movable block while it grows; the owner frees it on every failure.
class GrowingBlock {
public:
    bool Reserve(SIZE_T capacity) {
        HGLOBAL grown =
            m_block ? GlobalReAlloc(m_block.get(), capacity, GMEM_MOVEABLE) : GlobalAlloc(GMEM_MOVEABLE, capacity);
        if (grown == nullptr) return false;
        TakeReallocated(grown);
        m_capacity = capacity;
        return true;
    }

    SIZE_T Capacity() const { return m_capacity; }

    // Cuts the block to the bytes used and hands it over.
    HGLOBAL Release(SIZE_T used) {
        if (used != m_capacity) {
            // A movable block shrinks in place or moves; either way the
            // handle stays valid. Size 0 gives a discarded block of size 0.
            HGLOBAL cut = GlobalReAlloc(m_block.get(), used, GMEM_MOVEABLE);
            if (cut == nullptr) return nullptr;
            TakeReallocated(cut);
        }
        return m_block.release();
    }

    HGLOBAL Handle() const { return m_block.get(); }

private:
    // A successful reallocation has already given up the old handle, which
    // must not be freed again.
    void TakeReallocated(HGLOBAL handle) {
        static_cast<void>(m_block.release());
        m_block.reset(handle);
    }

    kesh::UniqueGlobalMemory m_block;
    SIZE_T m_capacity = 0;
};

constexpr SIZE_T kLargestBlock = 0x7FFFFFFF;  // a 32-bit process cannot hold more

SIZE_T NextCapacity(SIZE_T current) {
    if (current >= kLargestBlock / 2) return kLargestBlock;
    return current * 2;
}

// The whole stream, at once.
class WholeInput {
public:
    WholeInput(const BYTE* data, DWORD length) : m_data(data), m_length(length) {}
    bool Next(const Bytef*& piece, uInt& size) {
        if (m_given) return false;
        m_given = true;
        piece = m_data;
        size = m_length;
        return true;
    }

private:
    const BYTE* m_data;
    DWORD m_length;
    bool m_given = false;
};

// The block, grown whenever it is full.
class BlockOutput {
public:
    BlockOutput(GrowingBlock& block, DWORD length) : m_block(block) {
        // Packs compress to about a third; start near the expected size.
        m_start = length < kLargestBlock / 4 ? static_cast<SIZE_T>(length) * 4 : kLargestBlock;
        if (m_start < 65536) m_start = 65536;
    }

    bool Room(Bytef*& at, uInt& size) {
        if (m_block.Capacity() == 0 && !m_block.Reserve(m_start)) return false;
        if (m_used == m_block.Capacity()) {
            if (m_block.Capacity() == kLargestBlock) return false;
            if (!m_block.Reserve(NextCapacity(m_block.Capacity()))) return false;
        }
        BYTE* out = static_cast<BYTE*>(GlobalLock(m_block.Handle()));
        if (out == nullptr) return false;
        at = out + m_used;
        size = static_cast<uInt>(m_block.Capacity() - m_used);
        return true;
    }

    bool Produced(uInt size) {
        m_used += size;
        GlobalUnlock(m_block.Handle());
        return true;
    }

    SIZE_T Used() const { return m_used; }

private:
    GrowingBlock& m_block;
    SIZE_T m_start = 0;
    SIZE_T m_used = 0;
};

// A block locked for the length of one expansion.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL block) : m_block(block), m_bytes(static_cast<BYTE*>(GlobalLock(block))) {}
    ~LockedBlock() {
        if (m_bytes != nullptr) GlobalUnlock(m_block);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    BYTE* Bytes() const { return m_bytes; }

private:
    HGLOBAL m_block;
    BYTE* m_bytes;
};

// The block stream: its header gives the expanded size, so the result is
// allocated once at its size and each block expands into its place. Every
// place comes from the index walk, which holds each block inside length.
HGLOBAL ExpandBlockStream(const BYTE* data, DWORD length) {
    using namespace kesh::pack;
    BlockStreamHeader header;
    if (ReadBlockStreamHeader(data, length, length, header) != BlockStreamResult::Ok) return kFailed;
    if (header.expandedSize > kLargestBlock) return kFailed;
    BlockInflater inflater;
    if (!inflater.Ready()) return kFailed;
    kesh::UniqueGlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(header.expandedSize)));
    if (!block) return kFailed;
    {
        const LockedBlock out(block.get());
        if (out.Bytes() == nullptr) return kFailed;
        kesh::ByteCursor index(data, length);
        if (!index.Skip(kBlockStreamHeaderSize)) return kFailed;
        BlockIndexWalk walk(header, length);
        SIZE_T at = 0;
        for (uint32_t i = 0; i < header.blockCount; ++i) {
            uint32_t word = 0;
            BlockSpan span;
            if (!index.ReadU32(word) || walk.Next(word, span) != BlockStreamResult::Ok) return kFailed;
            const BYTE* in = data + static_cast<SIZE_T>(span.offset);
            if (span.stored) {
                std::memcpy(out.Bytes() + at, in, span.storedSize);
            } else if (!inflater.Inflate(in, span.storedSize, out.Bytes() + at, span.expandedSize)) {
                return kFailed;
            }
            at += span.expandedSize;
        }
        if (!walk.Done()) return kFailed;
    }
    return block.release();
}

}  // namespace

extern "C" HGLOBAL __cdecl decompress_block(const BYTE* data, DWORD length) {
    if (data == nullptr || length == 0) return kFailed;
    if (kesh::pack::IsBlockStream(data, length)) return ExpandBlockStream(data, length);
    GrowingBlock block;
    WholeInput input(data, length);
    BlockOutput output(block, length);
    if (!InflateAll(input, output)) return kFailed;
    HGLOBAL result = block.Release(output.Used());
    return result != nullptr ? result : kFailed;
}
