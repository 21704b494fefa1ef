// .ico files made by code: square 32-bit images of the given sizes, each with
// its own colours, laid out as icon editors write them (the directory, then
// the images in order), so that an icon extracted from a program again is
// byte for byte the same file.
#pragma once

#include <cstdint>
#include <vector>

#include "common/byte_cursor.h"

namespace kesh::keshpack::test {

// A bitmap as an icon holds it: header, colour rows bottom-up, then the mask.
inline std::vector<uint8_t> MakeIconBitmap(uint32_t size) {
    const uint32_t maskRow = (size + 31) / 32 * 4;
    std::vector<uint8_t> b;
    for (const uint32_t v : {40u, size, 2 * size}) AppendU32(b, v);
    AppendU16(b, 1);   // planes
    AppendU16(b, 32);  // bits per pixel
    for (const uint32_t v : {0u, size * size * 4 + maskRow * size, 0u, 0u, 0u, 0u}) AppendU32(b, v);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            for (const uint32_t c : {x * 255 / size, y * 255 / size, size, 0xFFu}) b.push_back(static_cast<uint8_t>(c));
        }
    }
    b.insert(b.end(), size_t{maskRow} * size, 0);
    return b;
}

inline std::vector<uint8_t> MakeIconFile(const std::vector<uint32_t>& sizes) {
    std::vector<uint8_t> file;
    AppendU16(file, 0);
    AppendU16(file, 1);
    AppendU16(file, static_cast<uint32_t>(sizes.size()));
    std::vector<uint8_t> images;
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
    for (const uint32_t size : sizes) {
        const std::vector<uint8_t> bitmap = MakeIconBitmap(size);
        file.push_back(static_cast<uint8_t>(size));  // 256 is written as 0
        file.push_back(static_cast<uint8_t>(size));
        file.push_back(0);  // no palette
        file.push_back(0);
        AppendU16(file, 1);
        AppendU16(file, 32);
        AppendU32(file, static_cast<uint32_t>(bitmap.size()));
        AppendU32(file, offset);
        offset += static_cast<uint32_t>(bitmap.size());
        images.insert(images.end(), bitmap.begin(), bitmap.end());
    }
    file.insert(file.end(), images.begin(), images.end());
    return file;
}

}  // namespace kesh::keshpack::test
