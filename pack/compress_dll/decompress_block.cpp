// compress.dll: expands the zlib stream that follows the "compress.dll" entry
// of a compressed pack into the plain pack (entries and terminator).
//
// The result is a movable global memory block of exactly the expanded size,
// or (HGLOBAL)-1 when the stream is damaged or incomplete, or its expansion
// does not fit in memory. Bytes after the end of the stream are ignored. The
// block belongs to the caller's process; the caller may free it.
#include <windows.h>

#include "common/unique_any_win32.h"
#include "inflate_loop.h"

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

}  // namespace

extern "C" HGLOBAL __cdecl decompress_block(const BYTE* data, DWORD length) {
    if (data == nullptr || length == 0) return kFailed;
    GrowingBlock block;
    WholeInput input(data, length);
    BlockOutput output(block, length);
    if (!InflateAll(input, output)) return kFailed;
    HGLOBAL result = block.Release(output.Used());
    return result != nullptr ? result : kFailed;
}
