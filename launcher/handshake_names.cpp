#include "launcher/handshake_names.h"

#include "common/byte_cursor.h"

namespace kesh {

std::string HandshakeObjectName(const char* exePath, const char* suffix) {
    std::string name = std::string(exePath) + suffix;
    if (name.size() >= kHandshakeNameCapacity) name.resize(kHandshakeNameCapacity - 1);
    for (char& c : name)
        if (c == ':' || c == '\\' || c == '/') c = '_';
    return name;
}

std::string ReadHandshakeText(const uint8_t* view, size_t viewSize) {
    ByteCursor cursor(view, viewSize);
    uint32_t length = 0;
    if (!cursor.ReadU32(length) || length == 0) return std::string();
    const size_t available = length < cursor.Left() ? length : cursor.Left();
    const uint8_t* bytes = nullptr;
    cursor.Take(available, bytes);
    size_t n = 0;
    while (n < available && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

bool IsHandshakeRequest(const std::string& text, const char* requestWord) {
    size_t i = 0;
    for (; requestWord[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char a = text[i], b = requestWord[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return i == text.size();
}

}  // namespace kesh
