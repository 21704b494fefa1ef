// Minimal PE32 images made by code: a DLL with one section holding an export
// directory with the given names (enough for the pack tool's export check),
// and a program whose last section holds the given resources, laid out as the
// launcher is linked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/keshpack/pe/pe_resources.h"

namespace kesh::keshpack::test {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b.at(at + 1);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// The image checksum, written out here as its definition says, so that the
// tool's own computation is checked against an independent one.
inline uint32_t ComputePeCheckSumForTest(const std::vector<uint8_t>& b, size_t field) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        uint32_t word = (i >= field && i < field + 4) ? 0 : b[i];
        if (i + 1 < b.size() && !(i + 1 >= field && i + 1 < field + 4)) word |= uint32_t{b[i + 1]} << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + static_cast<uint32_t>(b.size());
}

inline std::vector<uint8_t> MakeDll(const std::vector<std::string>& exports) {
    constexpr size_t kPe = 0x80, kOptional = kPe + 24, kSections = kOptional + 224;
    constexpr uint32_t kRaw = 0x200, kRva = 0x1000;
    std::vector<uint8_t> b(kRaw, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    Put32(b, kPe, 0x00004550);
    Put16(b, kPe + 4, 0x14C);    // i386
    Put16(b, kPe + 6, 1);        // one section
    Put16(b, kPe + 20, 224);     // optional header size
    Put16(b, kPe + 22, 0x2102);  // executable, 32-bit, DLL
    Put16(b, kOptional, 0x10B);  // PE32
    Put32(b, kOptional + 92, 16);
    // The section: export directory, name pointer table, names.
    std::vector<uint8_t> s(40 + 4 * exports.size(), 0);
    Put32(s, 24, static_cast<uint32_t>(exports.size()));
    Put32(s, 32, kRva + 40);
    for (size_t i = 0; i < exports.size(); ++i) {
        Put32(s, 40 + 4 * i, kRva + static_cast<uint32_t>(s.size()));
        s.insert(s.end(), exports[i].begin(), exports[i].end());
        s.push_back(0);
    }
    Put32(b, kOptional + 96, kRva);
    Put32(b, kOptional + 100, static_cast<uint32_t>(s.size()));
    const char name[8] = {'.', 'e', 'd', 'a', 't', 'a', 0, 0};
    for (int i = 0; i < 8; ++i) b[kSections + i] = static_cast<uint8_t>(name[i]);
    Put32(b, kSections + 8, static_cast<uint32_t>(s.size()));
    Put32(b, kSections + 12, kRva);
    Put32(b, kSections + 16, static_cast<uint32_t>(s.size()));
    Put32(b, kSections + 20, kRaw);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// A program of two sections, code (one "ret") and resources, as the linker
// lays out the launcher: headers in 0x200 bytes, sections aligned to 0x1000 in
// memory and 0x200 in the file, the resources last. withCheckSum fills in the
// image checksum, as the linker does.
inline std::vector<uint8_t> MakeProgram(const std::vector<Resource>& resources, bool withCheckSum = true) {
    constexpr size_t kPe = 0x80, kOptional = kPe + 24, kSections = kOptional + 224;
    constexpr uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000, kCodeRva = 0x1000, kResourceRva = 0x2000;
    std::vector<uint8_t> section = WriteResourceSection(resources, kResourceRva);
    const uint32_t resourceSize = static_cast<uint32_t>(section.size());
    section.resize((section.size() + kFileAlign - 1) / kFileAlign * kFileAlign, 0);
    std::vector<uint8_t> b(2 * kFileAlign, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    Put32(b, kPe, 0x00004550);
    Put16(b, kPe + 4, 0x14C);                                        // i386
    Put16(b, kPe + 6, 2);                                            // sections
    Put16(b, kPe + 20, 224);                                         // optional header size
    Put16(b, kPe + 22, 0x0102);                                      // an executable for 32-bit machines
    Put16(b, kOptional, 0x10B);                                      // PE32
    Put32(b, kOptional + 4, kFileAlign);                             // size of code
    Put32(b, kOptional + 8, static_cast<uint32_t>(section.size()));  // initialised data
    Put32(b, kOptional + 16, kCodeRva);                              // entry point
    Put32(b, kOptional + 20, kCodeRva);                              // base of code
    Put32(b, kOptional + 28, 0x400000);                              // image base
    Put32(b, kOptional + 32, kSectionAlign);
    Put32(b, kOptional + 36, kFileAlign);
    Put16(b, kOptional + 40, 4);  // operating system version
    Put16(b, kOptional + 48, 4);  // subsystem version
    Put32(b, kOptional + 56, kResourceRva + (resourceSize + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
    Put32(b, kOptional + 60, kFileAlign);  // size of headers
    Put16(b, kOptional + 68, 2);           // GUI
    Put16(b, kOptional + 70, 0x0140);      // DYNAMIC_BASE | NX_COMPAT
    Put32(b, kOptional + 72, 0x100000);
    Put32(b, kOptional + 76, 0x1000);
    Put32(b, kOptional + 80, 0x100000);
    Put32(b, kOptional + 84, 0x1000);
    Put32(b, kOptional + 92, 16);
    Put32(b, kOptional + 96 + 8 * 2, kResourceRva);
    Put32(b, kOptional + 96 + 8 * 2 + 4, resourceSize);
    const auto header = [&](size_t at, const char* name, uint32_t virtualSize, uint32_t rva, uint32_t rawSize,
                            uint32_t rawOffset, uint32_t characteristics) {
        for (int i = 0; i < 8 && name[i] != 0; ++i) b[at + i] = static_cast<uint8_t>(name[i]);
        Put32(b, at + 8, virtualSize);
        Put32(b, at + 12, rva);
        Put32(b, at + 16, rawSize);
        Put32(b, at + 20, rawOffset);
        Put32(b, at + 36, characteristics);
    };
    header(kSections, ".text", 1, kCodeRva, kFileAlign, kFileAlign, 0x60000020);
    header(kSections + 40, ".rsrc", resourceSize, kResourceRva, static_cast<uint32_t>(section.size()), 2 * kFileAlign,
           0x40000040);
    b.resize(2 * kFileAlign + section.size(), 0);
    b[kFileAlign] = 0xC3;  // ret
    std::copy(section.begin(), section.end(), b.begin() + 2 * kFileAlign);
    if (withCheckSum) Put32(b, kOptional + 64, ComputePeCheckSumForTest(b, kOptional + 64));
    return b;
}

// The bytes with a certificate table appended as a signer appends it: the
// file padded to 8 bytes, the table named in the security directory. What
// the tool looks at is where the table lies, not what it holds.
inline std::vector<uint8_t> WithCertificateTable(std::vector<uint8_t> b) {
    constexpr size_t kSecurityEntry = 0x80 + 24 + 96 + 8 * 4;
    b.resize((b.size() + 7) / 8 * 8, 0);
    Put32(b, kSecurityEntry, static_cast<uint32_t>(b.size()));
    Put32(b, kSecurityEntry + 4, 16);
    b.resize(b.size() + 16, 0xCE);
    return b;
}

}  // namespace kesh::keshpack::test
