// Bytes that no compressor can shrink, the same for the same seed: the
// stored blocks and incompressible entries of the compression tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesh::pack::test {

inline std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return bytes;
}

}  // namespace kesh::pack::test
