/*
 * Packs file and DirectX versions into integers that order as the versions do.
 */
#include "directx/directx_version.h"

namespace kesh {

uint64_t MakeFileVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return (uint64_t{a} << 48) | (uint64_t{b} << 32) | (uint64_t{c} << 16) | uint64_t{d};
}

int CompareFileVersions(uint64_t x, uint64_t y) {
    if (x < y) return -1;
    return x > y ? 1 : 0;
}

uint32_t PackDirectXVersion(uint32_t major, uint32_t minor, char letter) {
    const uint32_t index = (letter >= 'a' && letter <= 'z') ? static_cast<uint32_t>(letter - 'a' + 1) : 0;
    // For example, 9, 0, 'c' gives (9*256+0)*256+3 = 589827 (0x00090003).
    return (major * 256u + minor) * 256u + index;
}

}  // namespace kesh
