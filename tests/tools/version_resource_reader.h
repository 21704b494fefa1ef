// A version resource read back as the system's reader walks it, for the
// tests of the branding and of the build's version details.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/byte_cursor.h"

namespace kesh::keshpack {

// The version resource as the system's reader walks it: blocks of length,
// value length, type and key, each on a 4-byte boundary.
struct VersionInfo {
    std::vector<uint32_t> fixed;  // the 13 fields of the fixed part
    std::map<std::string, std::u16string> strings;
    std::string table;
    std::vector<uint16_t> translation;
};

inline std::u16string KeyAt(const std::vector<uint8_t>& b, size_t& at) {
    std::u16string key;
    while (b.at(at) | b.at(at + 1)) {
        key += static_cast<char16_t>(b[at] | (b[at + 1] << 8));
        at += 2;
    }
    at += 2;
    return key;
}

inline size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

inline VersionInfo ParseVersion(const std::vector<uint8_t>& b) {
    VersionInfo info;
    size_t at = 6;
    EXPECT_EQ(U16(b, 0), b.size());
    EXPECT_EQ(U16(b, 2), 52);
    EXPECT_EQ(Narrow(KeyAt(b, at)), "VS_VERSION_INFO");
    at = Align4(at);
    for (int i = 0; i < 13; ++i) info.fixed.push_back(LoadU32(&b.at(at + 4 * i + 3) - 3));
    at += 52;
    while (Align4(at) < b.size()) {
        at = Align4(at);
        const size_t end = at + U16(b, at);
        size_t key = at + 6;
        const std::string name = Narrow(KeyAt(b, key));
        size_t child = Align4(key);
        const size_t childEnd = child + U16(b, child);
        size_t childKey = child + 6;
        const std::u16string childName = KeyAt(b, childKey);
        if (name == "StringFileInfo") {
            info.table = Narrow(childName);
            for (size_t s = Align4(childKey); s < childEnd; s = Align4(s + U16(b, s))) {
                size_t k = s + 6;
                const std::string item = Narrow(KeyAt(b, k));
                k = Align4(k);
                std::u16string value;
                for (size_t i = 0; i + 1 < U16(b, s + 2); ++i) value += static_cast<char16_t>(U16(b, k + 2 * i));
                EXPECT_EQ(U16(b, k + 2 * (U16(b, s + 2) - 1)), 0) << "a text value ends in a zero";
                info.strings[item] = value;
            }
        } else if (name == "VarFileInfo") {
            EXPECT_EQ(Narrow(childName), "Translation");
            const size_t value = Align4(childKey);
            for (size_t i = 0; i < U16(b, child + 2) / 2u; ++i) info.translation.push_back(U16(b, value + 2 * i));
        }
        at = end;
    }
    return info;
}

}  // namespace kesh::keshpack
