// A minimal PE32 DLL made by code: headers, one section holding an export
// directory with the given names. Enough for the pack tool's export check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace kesh::keshpack::test
