// The file that holds a pack (the executable or the pack file beside it),
// read in order in pieces of bounded size: however large the file, a reader
// holds at most one piece of it at a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/unique_any_win32.h"
#include "pack/signed_image.h"

namespace kesh::pack {

class PackCheck;

// Bounds what a reader of the pack holds of it at once. Large enough that
// the calls per byte cost nothing next to the copying.
inline constexpr uint32_t kReadPieceBytes = 1u << 20;

class PackSource {
public:
    // Opens the file for reading with read sharing; false when it cannot be.
    bool Open(const char* path);
    uint64_t Size() const { return m_size; }
    // Copies n bytes at offset into out (for the trailer); false when they
    // are not all there.
    bool ReadAt(uint64_t offset, void* out, uint32_t n) const;
    // ReadAt as the portable readers of the executable take it (its
    // signature, the media export's copy). The source must outlive it.
    ReadAtFunction Reader() const;
    // One view of [offset, offset + length): for a reader that needs the
    // bytes in one piece (a decompressor without the streaming export). An
    // empty owner when the view cannot be made. The file's mapping is made
    // at the first call; no other reader needs one.
    UniqueMappedView MapRange(uint64_t offset, uint32_t length, const uint8_t*& data) const;

private:
    friend class RangeReader;
    UniqueFile m_file;
    mutable UniqueKernelObject m_mapping;
    uint64_t m_size = 0;
};

// Hands out a range of the source piece by piece, in order, through two
// buffers in turn: a piece stays valid until the next is taken. With a check,
// the next piece is read into the other buffer while the check still hashes
// the last one, so the hash never makes a read wait; it is then handed to the
// check, which first finishes the last one. Plain reads: a view of a mapping
// would cost the system calls to map and unmap it and a fault on every page,
// where a read is one copy.
class RangeReader {
public:
    // check, when given, is handed every piece read (pack/pack_check_win32.h).
    RangeReader(const PackSource& source, uint64_t offset, uint64_t length, PackCheck* check = nullptr);
    ~RangeReader();
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;
    // The next piece; false at the end of the range or when it cannot be
    // read (Failed() then tells).
    bool Next(const uint8_t*& data, size_t& size);
    bool Failed() const { return m_failed; }

private:
    const PackSource& m_source;
    PackCheck* m_check;
    uint64_t m_next;
    uint64_t m_end;
    std::unique_ptr<uint8_t[]> m_buffers[2];
    unsigned m_turn = 0;  // the buffer the next piece is read into
    bool m_failed = false;
};

}  // namespace kesh::pack
