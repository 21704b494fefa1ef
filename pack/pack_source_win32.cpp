#include "pack/pack_source_win32.h"

#include <new>

#include "pack/pack_check_win32.h"

namespace kesh::pack {

namespace {

uint64_t AllocationGranularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

// A view must start on the allocation granularity: the view that holds offset.
UniqueMappedView MapAligned(HANDLE mapping, uint64_t offset, uint32_t length, const uint8_t*& data) {
    const uint64_t aligned = offset - offset % AllocationGranularity();
    const uint64_t span = offset - aligned + length;
    // A view's size is a SIZE_T: a span it cannot hold would come back cut
    // short, and a reader of the whole length would run past its end.
    if (span > static_cast<SIZE_T>(-1)) {
        data = nullptr;
        return UniqueMappedView();
    }
    UniqueMappedView view(MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(aligned >> 32),
                                        static_cast<DWORD>(aligned), static_cast<SIZE_T>(span)));
    data = view ? static_cast<const uint8_t*>(view.get()) + (offset - aligned) : nullptr;
    return view;
}

}  // namespace

bool PackSource::Open(const char* path) {
    m_file.reset(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!m_file) return false;
    LARGE_INTEGER size;
    m_size = GetFileSizeEx(m_file.get(), &size) && size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
    m_mapping.reset();
    return true;
}

bool PackSource::ReadAt(uint64_t offset, void* out, uint32_t n) const {
    if (offset > m_size || n > m_size - offset) return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(m_file.get(), out, n, &read, &at) && read == n;
}

ReadAtFunction PackSource::Reader() const {
    return [this](uint64_t offset, uint8_t* dest, size_t length) {
        return length <= 0xFFFFFFFFu && ReadAt(offset, dest, static_cast<uint32_t>(length));
    };
}

UniqueMappedView PackSource::MapRange(uint64_t offset, uint32_t length, const uint8_t*& data) const {
    data = nullptr;
    // A file of no bytes cannot be mapped, and has nothing to read.
    if (length == 0 || offset > m_size || length > m_size - offset) return UniqueMappedView();
    if (!m_mapping) m_mapping.reset(CreateFileMappingA(m_file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!m_mapping) return UniqueMappedView();
    return MapAligned(m_mapping.get(), offset, length, data);
}

RangeReader::RangeReader(const PackSource& source, uint64_t offset, uint64_t length, PackCheck* check)
    : m_source(source), m_check(check), m_next(offset), m_end(offset) {
    // A range that reaches past the file is read up to the file's end.
    if (offset <= source.m_size) m_end = offset + (length < source.m_size - offset ? length : source.m_size - offset);
}

RangeReader::~RangeReader() {
    // The check may still be hashing the last piece from the buffer.
    if (m_check != nullptr) m_check->Settle();
}

bool RangeReader::Next(const uint8_t*& data, size_t& size) {
    if (m_failed || m_next >= m_end) return false;
    const uint64_t left = m_end - m_next;
    const uint32_t length = left < kReadPieceBytes ? static_cast<uint32_t>(left) : kReadPieceBytes;
    // The other buffer is only needed while a check hashes the last piece,
    // and only once there is a second piece.
    std::unique_ptr<uint8_t[]>& buffer = m_buffers[m_check != nullptr ? m_turn : 0];
    if (!buffer) buffer.reset(new (std::nothrow) uint8_t[kReadPieceBytes]);
    // This buffer's last piece, two pieces back, was hashed before the one
    // that followed it was handed to the check.
    if (!buffer || !m_source.ReadAt(m_next, buffer.get(), length)) {
        m_failed = true;
        return false;
    }
    if (m_check != nullptr) m_check->Consume(m_next, buffer.get(), length);
    m_turn ^= 1;
    data = buffer.get();
    size = length;
    m_next += length;
    return true;
}

}  // namespace kesh::pack
