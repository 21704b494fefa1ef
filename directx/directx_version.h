// DirectX and file version arithmetic.
#pragma once

#include <cstdint>

namespace kesh {

// The letter of a version triple without a lettered release.
inline constexpr char kNoVersionLetter = ' ';

// a.b.c.d, a the most significant part.
uint64_t MakeFileVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
inline uint16_t FileVersionFirstPart(uint64_t version) { return static_cast<uint16_t>(version >> 48); }

// -1, 0 or +1 as unsigned 64-bit numbers compare.
int CompareFileVersions(uint64_t x, uint64_t y);

// ((major * 256) + minor) * 256 + letter index in 32-bit arithmetic, the
// index 1 to 26 for 'a' to 'z' and 0 for anything else.
uint32_t PackDirectXVersion(uint32_t major, uint32_t minor, char letter);

}  // namespace kesh
