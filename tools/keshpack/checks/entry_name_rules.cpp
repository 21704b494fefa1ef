#include "tools/keshpack/checks/entry_name_rules.h"

#include <cstdio>

#include "common/printable_text.h"

namespace kesh::keshpack {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Hex(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

// Windows drops a trailing dot or space from each part when it opens a path,
// so the file written would be another than the one named. Parts of dots
// and spaces only are the launcher's "leaves the folder" rule, not this one.
bool PartEndsInDotOrSpace(const std::string& text, size_t begin, size_t end) {
    if (end == begin || (text[end - 1] != '.' && text[end - 1] != ' ')) return false;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] != '.' && text[i] != ' ') return true;
    }
    return text.substr(begin, end - begin) == ".";  // a lone "." names the folder itself
}

}  // namespace

std::string FileSystemNameFault(const std::string& text) {
    if (text.find(':') != std::string::npos) {
        return "holds a ':', which names a drive (\"C:\") or a stream of a file (\"a:b\") on Windows";
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            return "holds the control character " + Hex(byte) + ", which no Windows file name can hold";
        }
    }
    for (const char reserved : {'?', '*', '<', '>', '|', '"'}) {
        if (text.find(reserved) != std::string::npos) {
            return std::string("holds a '") + reserved + "', which no Windows file name can hold";
        }
    }
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = begin;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        if (PartEndsInDotOrSpace(text, begin, end)) {
            return "has a part that ends in a dot or a space (\"" + PrintableUtf8Text(text.substr(begin, end - begin)) +
                   "\"), which Windows drops: the file would be written under another name";
        }
        begin = end + 1;
    }
    return "";
}

}  // namespace kesh::keshpack
