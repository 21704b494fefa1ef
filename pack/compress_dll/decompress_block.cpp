// compress.dll: expands the zlib stream that follows the "compress.dll" entry
// of a compressed pack into the plain pack (entries and terminator).
//
// The result is a movable global memory block of exactly the expanded size,
// or (HGLOBAL)-1 when the stream is damaged or incomplete, or its expansion
// does not fit in memory. Bytes after the end of the stream are ignored. The
// block belongs to the caller's process; the caller may free it.
#include <windows.h>
#include <zlib.h>

#include "common/unique_any_win32.h"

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

class Inflater {
public:
    Inflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() {
        if (m_ready) inflateEnd(&m_stream);
    }
    bool Ready() const { return m_ready; }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

constexpr SIZE_T kLargestBlock = 0x7FFFFFFF;  // a 32-bit process cannot hold more

SIZE_T NextCapacity(SIZE_T current) {
    if (current >= kLargestBlock / 2) return kLargestBlock;
    return current * 2;
}

// Expands into block; returns the bytes written, or false on any failure.
bool Expand(const BYTE* data, DWORD length, GrowingBlock& block, SIZE_T& used) {
    Inflater inflater;
    if (!inflater.Ready()) return false;
    z_stream& zs = inflater.Stream();
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = length;

    // Packs compress to about a third; start near the expected size.
    SIZE_T capacity = length < kLargestBlock / 4 ? static_cast<SIZE_T>(length) * 4 : kLargestBlock;
    if (capacity < 65536) capacity = 65536;
    if (!block.Reserve(capacity)) return false;
    used = 0;
    for (;;) {
        if (used == block.Capacity()) {
            if (block.Capacity() == kLargestBlock) return false;
            if (!block.Reserve(NextCapacity(block.Capacity()))) return false;
        }
        BYTE* out = static_cast<BYTE*>(GlobalLock(block.Handle()));
        if (out == nullptr) return false;
        zs.next_out = out + used;
        const SIZE_T room = block.Capacity() - used;
        zs.avail_out = static_cast<uInt>(room);
        const int status = inflate(&zs, Z_NO_FLUSH);
        used += room - zs.avail_out;
        GlobalUnlock(block.Handle());
        if (status == Z_STREAM_END) return true;
        if (status == Z_OK) continue;
        // Out of room is the only error we can act on; with room left it
        // means the input ended before the stream did.
        if (status == Z_BUF_ERROR && zs.avail_out == 0) continue;
        return false;
    }
}

}  // namespace

extern "C" HGLOBAL __cdecl decompress_block(const BYTE* data, DWORD length) {
    if (data == nullptr || length == 0) return kFailed;
    GrowingBlock block;
    SIZE_T used = 0;
    if (!Expand(data, length, block, used)) return kFailed;
    HGLOBAL result = block.Release(used);
    return result != nullptr ? result : kFailed;
}
