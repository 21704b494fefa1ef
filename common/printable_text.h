// Names and texts that came from a file, made safe to print: bytes outside
// printable ASCII become \xHH, so that control bytes never reach a terminal.
#pragma once

#include <cstdio>
#include <string>

namespace kesh {

inline std::string PrintableText(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace kesh
