// Letter case as every name comparison here sees it: ASCII only, so that a
// name matches the same way whatever the system's code page is.
#pragma once

#include <cstddef>
#include <string_view>

namespace kesh {

// 'A' to 'Z' become 'a' to 'z'; every other byte (128 and above included) stays.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Same length and the same bytes once both are lowered by LowerAscii.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace kesh
