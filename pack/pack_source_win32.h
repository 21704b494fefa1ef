// The file that holds a pack (the executable or the pack file beside it),
// read through a file mapping in views of bounded size: however large the
// file, the reader holds at most one view of it at a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/unique_any_win32.h"

namespace kesh::pack {

// Bounds what a reader of the pack holds of it at once.
inline constexpr uint32_t kViewBytes = 4u << 20;

class PackSource {
public:
    // Opens the file for reading with read sharing; false when it cannot be.
    bool Open(const char* path);
    uint64_t Size() const { return m_size; }
    // Copies n bytes at offset into out (for the trailer); false when they
    // are not all there.
    bool ReadAt(uint64_t offset, void* out, uint32_t n) const;
    // One view of [offset, offset + length): for a reader that needs the
    // bytes in one piece. An empty owner when the view cannot be made.
    UniqueMappedView MapRange(uint64_t offset, uint32_t length, const uint8_t*& data) const;

private:
    friend class RangeReader;
    UniqueFile m_file;
    UniqueKernelObject m_mapping;  // none for an empty file
    uint64_t m_size = 0;
};

// Hands out a range of the source view by view, in order; each view is
// released when the next is taken.
class RangeReader {
public:
    RangeReader(const PackSource& source, uint64_t offset, uint64_t length);
    // The next piece; false at the end of the range or when a view cannot be
    // made (Failed() then tells).
    bool Next(const uint8_t*& data, size_t& size);
    bool Failed() const { return m_failed; }

private:
    const PackSource& m_source;
    uint64_t m_next;
    uint64_t m_end;
    UniqueMappedView m_view;
    bool m_failed = false;
};

}  // namespace kesh::pack
