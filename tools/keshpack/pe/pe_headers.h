// The headers of a Windows program image (PE32 or PE32+), read from its bytes
// for the pack tool's rewriting of the resource section. Every field that
// locates something is checked against the bytes before it is used; a header
// that the bytes cannot hold makes the whole image unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesh::keshpack {

enum class PeHeaderResult {
    Ok,
    NotAnImage,  // no MZ / PE signature
    Damaged,     // a header or section table that the bytes cannot hold, or a nonsensical alignment
};

// The offset of the COFF file header, after the MZ stub's pointer and the
// "PE" signature; false when the bytes are no executable image.
bool FindCoffHeader(const uint8_t* data, size_t size, size_t& coff);

inline constexpr unsigned kDirectoryResources = 2;
inline constexpr unsigned kDirectorySecurity = 4;  // a file offset, not an RVA: the certificate table

struct PeSection {
    size_t headerOffset = 0;  // of the 40-byte section header in the file
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
};

struct PeHeaders {
    size_t optionalOffset = 0;  // the optional header's first byte
    bool pe32Plus = false;
    uint32_t sectionAlignment = 0;  // both powers of two, the file's at most 64 KiB and the section's, checked
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t directoryCount = 0;  // the data directories the header and the bytes both hold
    size_t directoriesOffset = 0;
    std::vector<PeSection> sections;  // in the order of the section table
};

// Offsets of the optional header's fields that a rewrite changes (PE32 and PE32+ alike).
inline constexpr size_t kOptionalSizeOfInitializedData = 8;
inline constexpr size_t kOptionalSizeOfImage = 56;
inline constexpr size_t kOptionalCheckSum = 64;

PeHeaderResult ReadPeHeaders(const uint8_t* data, size_t size, PeHeaders& headers);

// A data directory's two fields; false when the image has fewer directories.
bool ReadDirectory(const uint8_t* data, size_t size, const PeHeaders& headers, unsigned index, uint32_t& address,
                   uint32_t& length);

// The file offset of the RVA range [rva, rva + length) when one section's raw
// bytes hold all of it and those bytes lie inside the file of the given size.
bool RvaRangeToOffset(const PeHeaders& headers, uint32_t rva, uint32_t length, size_t fileSize, size_t& offset);

// The image checksum: the 16-bit one's-complement-style sum of the file with
// the checksum field counted as zero, plus the file's length.
uint32_t ComputePeCheckSum(const uint8_t* data, size_t size, size_t checkSumOffset);

}  // namespace kesh::keshpack
