// A read cursor over a byte range that never reads past its end.
//
// Every reader of bytes that came from a file (pack entries, the trailer, the
// program image) goes through this type: each read first checks that enough
// bytes are left and reports failure otherwise, whatever the counts in the
// file say. No pointer arithmetic on file bytes happens outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kesh {

class ByteCursor {
public:
    ByteCursor() = default;
    ByteCursor(const uint8_t* data, size_t size) : m_data(data), m_left(size), m_start(data) {}

    size_t Left() const { return m_left; }
    size_t Offset() const { return static_cast<size_t>(m_data - m_start); }
    const uint8_t* Here() const { return m_data; }

    // Little-endian u32; false (value untouched) when fewer than 4 bytes are left.
    bool ReadU32(uint32_t& value) {
        if (m_left < 4) return false;
        value = static_cast<uint32_t>(m_data[0]) | (static_cast<uint32_t>(m_data[1]) << 8) |
                (static_cast<uint32_t>(m_data[2]) << 16) | (static_cast<uint32_t>(m_data[3]) << 24);
        Advance(4);
        return true;
    }

    // Hands out a view of the next n bytes and moves past them.
    bool Take(size_t n, const uint8_t*& view) {
        if (n > m_left) return false;
        view = m_data;
        Advance(n);
        return true;
    }

    bool Skip(size_t n) {
        if (n > m_left) return false;
        Advance(n);
        return true;
    }

    bool CopyTo(void* dest, size_t n) {
        if (n > m_left) return false;
        if (n != 0) std::memcpy(dest, m_data, n);
        Advance(n);
        return true;
    }

private:
    void Advance(size_t n) {
        m_data += n;
        m_left -= n;
    }

    const uint8_t* m_data = nullptr;
    size_t m_left = 0;
    const uint8_t* m_start = nullptr;
};

inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Little-endian values at an offset of a byte range; false, value untouched,
// when they do not lie wholly inside it.
inline bool LoadU16At(const uint8_t* data, size_t size, size_t offset, uint16_t& value) {
    ByteCursor cursor(data, size);
    const uint8_t* view = nullptr;
    if (!cursor.Skip(offset) || !cursor.Take(2, view)) return false;
    value = static_cast<uint16_t>(view[0] | (view[1] << 8));
    return true;
}

inline bool LoadU32At(const uint8_t* data, size_t size, size_t offset, uint32_t& value) {
    ByteCursor cursor(data, size);
    return cursor.Skip(offset) && cursor.ReadU32(value);
}

inline void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The writers' side: little-endian values appended to a growing buffer.
inline void AppendU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    AppendU16(out, v & 0xFFFF);
    AppendU16(out, v >> 16);
}

}  // namespace kesh
