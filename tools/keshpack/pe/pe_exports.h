// The export names of a Windows DLL, read from its bytes: enough for the pack
// tool to tell whether a library carried in a pack exports a function the
// program image names. Portable; never reads outside the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace kesh::keshpack {

enum class PeResult {
    Ok,
    NotAnImage,  // no MZ / PE signature
    Damaged,     // a header, section or export table that the bytes cannot hold
};

// What kind of image the bytes hold, from its headers.
struct PeKind {
    uint16_t machine = 0;          // 0x14C for 32-bit x86
    uint16_t optionalMagic = 0;    // 0x10B for PE32, 0x20B for PE32+
    uint16_t characteristics = 0;  // 0x2000 marks a DLL
};
inline constexpr uint16_t kMachineI386 = 0x14C;
inline constexpr uint16_t kOptionalPe32 = 0x10B;
inline constexpr uint16_t kCharacteristicDll = 0x2000;

PeResult ReadPeKind(const uint8_t* data, size_t size, PeKind& kind);

// Fills names with every exported name (an image without an export table has none).
PeResult ReadExportNames(const uint8_t* data, size_t size, std::set<std::string>& names);

}  // namespace kesh::keshpack
