// Names and texts that came from a file, made safe to print: bytes outside
// printable ASCII become \xHH, so that control bytes never reach a terminal.
#pragma once

#include <cstdint>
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

// Text that is meant to be UTF-8 (names decoded from a code page, paths
// typed by the user): every well-formed character from U+00A0 up is kept so
// that "café" stays readable; control characters (C0, DEL, C1) and bytes
// that are not well-formed UTF-8 become \xHH like above.
inline std::string PrintableUtf8Text(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07;
        }
        bool wellFormed = length != 0 && i + length <= text.size();
        for (size_t k = 1; wellFormed && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        wellFormed = wellFormed && code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (wellFormed && code >= 0xA0) {
            out.append(text, i, length);
            i += length;
        } else {
            out += PrintableText(std::string(1, text[i]));
            ++i;
        }
    }
    return out;
}

}  // namespace kesh
