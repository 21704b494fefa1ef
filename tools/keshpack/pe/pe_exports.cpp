/*
 * Reads an image's machine kind and its exported names from raw bytes. Both readers find the COFF
 * header through FindCoffHeader. ReadExportNames also reads the section table, so it can map RVAs
 * to file offsets with RvaToOffset. It then follows the export directory (the first data
 * directory) to its name pointer table and reads each name. Every load is bounded by the given
 * size, and any load that fails turns into Damaged.
 */
#include "tools/keshpack/pe/pe_exports.h"

#include "tools/keshpack/pe/pe_headers.h"

#include <vector>

#include "common/byte_cursor.h"
#include "common/pe_layout.h"

namespace kesh::keshpack {

namespace {

using pe::kCoffHeaderSize;
using pe::kPe32;
using pe::kPe32Plus;
using pe::kPeSignature;
using pe::kSectionHeaderSize;
// A longer name is treated as damage.
constexpr size_t kLongestName = 4096;

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
};

// The file offset of an RVA, when a section's raw bytes hold it.
bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, size_t& offset) {
    // The extent is the larger of the virtual and raw sizes. An RVA inside a section's span but
    // past its raw bytes gives false; no other section is tried. For example, with the section at
    // VA 0x1000, raw size 0x200 and virtual size 0x800, RVA 0x1100 maps to rawOffset+0x100 and RVA
    // 0x1300 fails.
    for (const Section& s : sections) {
        const uint64_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) {
            const uint32_t within = rva - s.virtualAddress;
            if (within >= s.rawSize) return false;
            offset = size_t{s.rawOffset} + within;
            return true;
        }
    }
    return false;
}

// Reads one byte at a time up to the terminating zero. Running off the data, or reaching
// kLongestName without a terminator, gives false.
bool ReadName(const uint8_t* data, size_t size, size_t offset, std::string& name) {
    ByteCursor cursor(data, size);
    if (!cursor.Skip(offset)) return false;
    name.clear();
    uint8_t c = 0;
    while (name.size() < kLongestName) {
        if (!cursor.CopyTo(&c, 1)) return false;
        if (c == 0) return true;
        name += static_cast<char>(c);
    }
    return false;
}

}  // namespace

PeResult ReadPeKind(const uint8_t* data, size_t size, PeKind& kind) {
    size_t coff = 0;
    if (!FindCoffHeader(data, size, coff)) return PeResult::NotAnImage;
    PeKind read;
    // The machine is at the start of the COFF header, characteristics at +18, and the optional
    // header's magic right after the 20-byte COFF header.
    if (!LoadU16At(data, size, coff, read.machine) || !LoadU16At(data, size, coff + 18, read.characteristics) ||
        !LoadU16At(data, size, coff + kCoffHeaderSize, read.optionalMagic)) {
        return PeResult::Damaged;
    }
    kind = read;
    return PeResult::Ok;
}

PeResult ReadExportNames(const uint8_t* data, size_t size, std::set<std::string>& names) {
    names.clear();
    size_t coff = 0;
    if (!FindCoffHeader(data, size, coff)) return PeResult::NotAnImage;
    uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!LoadU16At(data, size, coff + 2, sectionCount) || !LoadU16At(data, size, coff + 16, optionalSize)) {
        return PeResult::Damaged;
    }
    const size_t optional = coff + kCoffHeaderSize;
    if (!LoadU16At(data, size, optional, magic) || (magic != kPe32 && magic != kPe32Plus)) return PeResult::Damaged;
    // The data directories begin 96 bytes into a PE32 optional header and 112 into a PE32+ one.
    // The directory count is the four bytes just before them.
    const size_t directories = optional + (magic == kPe32 ? 96 : 112);
    uint32_t directoryCount = 0;
    if (!LoadU32At(data, size, directories - 4, directoryCount)) return PeResult::Damaged;

    std::vector<Section> sections(sectionCount);
    // The section table follows the optional header, whose size comes from the COFF header rather
    // than from the magic.
    const size_t sectionTable = optional + optionalSize;
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t at = sectionTable + i * kSectionHeaderSize;
        if (!LoadU32At(data, size, at + 8, sections[i].virtualSize) ||
            !LoadU32At(data, size, at + 12, sections[i].virtualAddress) ||
            !LoadU32At(data, size, at + 16, sections[i].rawSize) ||
            !LoadU32At(data, size, at + 20, sections[i].rawOffset)) {
            return PeResult::Damaged;
        }
    }
    if (directoryCount == 0) return PeResult::Ok;
    uint32_t exportRva = 0;
    if (!LoadU32At(data, size, directories, exportRva)) return PeResult::Damaged;
    if (exportRva == 0) return PeResult::Ok;

    size_t exportOffset = 0;
    uint32_t nameCount = 0, namesRva = 0;
    if (!RvaToOffset(sections, exportRva, exportOffset) || !LoadU32At(data, size, exportOffset + 24, nameCount) ||
        !LoadU32At(data, size, exportOffset + 32, namesRva)) {
        return PeResult::Damaged;
    }
    size_t namesOffset = 0;
    if (nameCount != 0 && !RvaToOffset(sections, namesRva, namesOffset)) return PeResult::Damaged;
    // Each name pointer takes 4 bytes, so a count above size/4 cannot fit in the file and is
    // refused before the loop.
    if (nameCount > size / 4) return PeResult::Damaged;
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t nameRva = 0;
        size_t nameOffset = 0;
        std::string name;
        if (!LoadU32At(data, size, namesOffset + size_t{4} * i, nameRva) ||
            !RvaToOffset(sections, nameRva, nameOffset) || !ReadName(data, size, nameOffset, name)) {
            return PeResult::Damaged;
        }
        // The set drops repeated names and keeps them sorted.
        names.insert(name);
    }
    return PeResult::Ok;
}

}  // namespace kesh::keshpack
