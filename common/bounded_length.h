// The length of a zero-terminated text that may not be terminated: whatever
// the bytes hold, no more than limit of them are read.
#pragma once

#include <cstddef>

namespace kesh {

// Characters before the first zero, or limit when none of the first limit
// characters is zero.
template <typename Char>
constexpr size_t LengthWithin(const Char* text, size_t limit) {
    static_assert(sizeof(Char) == 1, "texts of bytes");
    size_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return length;
}

}  // namespace kesh
