/*
 * Parses the PE headers needed to rewrite an image into PeHeaders: alignments, image size, the
 * data directory table and the section headers. Values the bytes or the format's bounds cannot
 * hold are refused. ReadDirectory and RvaRangeToOffset work from a PeHeaders that ReadPeHeaders
 * returned Ok for. ComputePeCheckSum computes the optional header's checksum over the whole file,
 * with the checksum field counted as zero.
 */
#include "tools/keshpack/pe/pe_headers.h"

#include "common/byte_cursor.h"
#include "common/pe_layout.h"

namespace kesh::keshpack {

namespace {

using pe::kCoffHeaderSize;
using pe::kPe32;
using pe::kPe32Plus;
using pe::kPeSignature;
using pe::kSectionHeaderSize;

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

// Requires "MZ" at 0 and the PE signature at the offset stored in the DOS header. The COFF header
// is taken to start right after the four signature bytes; whether it fits is left to later bounded
// loads.
bool FindCoffHeader(const uint8_t* data, size_t size, size_t& coff) {
    uint16_t mz = 0;
    uint32_t peOffset = 0, signature = 0;
    if (!LoadU16At(data, size, 0, mz) || mz != pe::kMzSignature ||
        !LoadU32At(data, size, pe::kPeOffsetField, peOffset) || !LoadU32At(data, size, peOffset, signature) ||
        signature != kPeSignature) {
        return false;
    }
    coff = size_t{peOffset} + 4;
    return true;
}

PeHeaderResult ReadPeHeaders(const uint8_t* data, size_t size, PeHeaders& headers) {
    // Resetting first means a failed read leaves no stale sections or offsets.
    headers = PeHeaders{};
    size_t coff = 0;
    if (!FindCoffHeader(data, size, coff)) return PeHeaderResult::NotAnImage;
    uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!LoadU16At(data, size, coff + 2, sectionCount) || !LoadU16At(data, size, coff + 16, optionalSize)) {
        return PeHeaderResult::Damaged;
    }
    headers.optionalOffset = coff + kCoffHeaderSize;
    const size_t optional = headers.optionalOffset;
    if (!LoadU16At(data, size, optional, magic) || (magic != kPe32 && magic != kPe32Plus))
        return PeHeaderResult::Damaged;
    headers.pe32Plus = magic == kPe32Plus;
    // The directory count field sits 92 bytes into a PE32 optional header and 108 into a PE32+
    // one, and the directories follow it at once. optionalSize must cover the field.
    const size_t countField = headers.pe32Plus ? 108 : 92;
    uint32_t declaredDirectories = 0;
    if (!LoadU32At(data, size, optional + 32, headers.sectionAlignment) ||
        !LoadU32At(data, size, optional + 36, headers.fileAlignment) ||
        !LoadU32At(data, size, optional + kOptionalSizeOfImage, headers.sizeOfImage) ||
        !LoadU32At(data, size, optional + countField, declaredDirectories) || optionalSize < countField + 4) {
        return PeHeaderResult::Damaged;
    }
    // The format's own bounds: a file alignment of 512 bytes to 64 KiB, or
    // smaller and equal to the section alignment; never above it. A hostile
    // alignment would otherwise make a rewrite pad its section by gigabytes.
    const uint32_t fa = headers.fileAlignment, sa = headers.sectionAlignment;
    // For example, 512 with a section alignment of 4096 passes, 4096 with 4096 passes, 256 with
    // 256 passes, and 256 with 4096 is refused.
    if (!IsPowerOfTwo(sa) || !IsPowerOfTwo(fa) || fa > 0x10000 || fa > sa || (fa < 512 && fa != sa)) {
        return PeHeaderResult::Damaged;
    }
    headers.directoriesOffset = optional + countField + 4;
    // Only the directories that both the header's size and the count cover.
    const size_t room = (optionalSize - countField - 4) / 8;
    headers.directoryCount = static_cast<uint32_t>(declaredDirectories < room ? declaredDirectories : room);

    const size_t table = optional + optionalSize;
    // The section count is checked against the bytes after the table's start before resize, so the
    // vector never holds more headers than the file could.
    if (table > size || sectionCount > (size - table) / kSectionHeaderSize) return PeHeaderResult::Damaged;
    headers.sections.resize(sectionCount);
    for (size_t i = 0; i < headers.sections.size(); ++i) {
        PeSection& s = headers.sections[i];
        s.headerOffset = table + i * kSectionHeaderSize;
        if (!LoadU32At(data, size, s.headerOffset + 8, s.virtualSize) ||
            !LoadU32At(data, size, s.headerOffset + 12, s.virtualAddress) ||
            !LoadU32At(data, size, s.headerOffset + 16, s.rawSize) ||
            !LoadU32At(data, size, s.headerOffset + 20, s.rawOffset) ||
            !LoadU32At(data, size, s.headerOffset + 36, s.characteristics)) {
            return PeHeaderResult::Damaged;
        }
    }
    return PeHeaderResult::Ok;
}

bool ReadDirectory(const uint8_t* data, size_t size, const PeHeaders& headers, unsigned index, uint32_t& address,
                   uint32_t& length) {
    // An index past directoryCount gives false, as though the directory were absent.
    if (index >= headers.directoryCount) return false;
    const size_t at = headers.directoriesOffset + size_t{8} * index;
    return LoadU32At(data, size, at, address) && LoadU32At(data, size, at + 4, length);
}

// The whole range [rva, rva+length) must lie in one section's raw bytes; the virtual tail does not
// count. The first section holding it decides, and a mapped range running past fileSize gives
// false. For example, with a section at VA 0x2000, raw size 0x400 and raw offset 0x600, rva 0x2100
// with length 0x80 maps to 0x700.
bool RvaRangeToOffset(const PeHeaders& headers, uint32_t rva, uint32_t length, size_t fileSize, size_t& offset) {
    for (const PeSection& s : headers.sections) {
        const uint64_t start = s.virtualAddress;
        if (rva < start || uint64_t{rva} + length > start + s.rawSize) continue;
        const uint64_t at = uint64_t{s.rawOffset} + (rva - start);
        if (at + length > fileSize) return false;
        offset = static_cast<size_t>(at);
        return true;
    }
    return false;
}

// Sums little-endian 16-bit words, folding the carry back in after each addition. An odd last byte
// is paired with zero, the four checksum bytes read as zero, and the file size is added at the
// end. For example, bytes 01 02 03 give 0x0201 + 0x0003 = 0x0204, plus size 3, which is 0x0207.
uint32_t ComputePeCheckSum(const uint8_t* data, size_t size, size_t checkSumOffset) {
    const auto byteAt = [&](size_t i) -> uint32_t {
        if (i >= size || (i >= checkSumOffset && i - checkSumOffset < 4)) return 0;
        return data[i];
    };
    uint64_t sum = 0;
    for (size_t i = 0; i < size; i += 2) {
        sum += byteAt(i) | (byteAt(i + 1) << 8);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // This folds in any carry left after the last addition, so the sum fits in 16 bits before the
    // size is added.
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + size);
}

}  // namespace kesh::keshpack
