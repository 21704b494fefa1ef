// Fixed values of the Windows executable format that the readers of
// executables (the pack tool, the signed game's pack end) check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesh::pe {

inline constexpr uint16_t kMzSignature = 0x5A4D;      // "MZ"
inline constexpr size_t kPeOffsetField = 0x3C;        // where the "PE" header's offset is kept
inline constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint16_t kPe32 = 0x10B;
inline constexpr uint16_t kPe32Plus = 0x20B;
inline constexpr size_t kCoffHeaderSize = 20;
inline constexpr size_t kSectionHeaderSize = 40;

}  // namespace kesh::pe
