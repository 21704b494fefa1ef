// Pack entries written byte by byte, with the lengths as given whatever the
// bytes behind them: the pack writer refuses what the reader's tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_cursor.h"

namespace kesh::pack::test {

inline std::vector<uint8_t> RawEntry(uint32_t nameLength, const std::string& name, uint32_t dataLength,
                                     const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    AppendU32(out, nameLength);
    out.insert(out.end(), name.begin(), name.end());
    AppendU32(out, dataLength);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace kesh::pack::test
