/*
 * Derives the handshake object names from the executable's path and reads the debugger's
 * length-prefixed request text from its mapping view.
 */
#include "launcher/handshake_names.h"

#include "common/ascii_case.h"
#include "common/bounded_length.h"
#include "common/byte_cursor.h"

namespace kesh {

std::string HandshakeObjectName(const char* exePath, const char* suffix) {
    std::string name = std::string(exePath) + suffix;
    // The name is cut to 511 characters so that it fits kHandshakeNameCapacity with its
    // terminator.
    if (name.size() >= kHandshakeNameCapacity) name.resize(kHandshakeNameCapacity - 1);
    for (char& c : name)
        if (c == ':' || c == '\\' || c == '/') c = '_';
    return name;
}

std::string ReadHandshakeText(const uint8_t* view, size_t viewSize) {
    ByteCursor cursor(view, viewSize);
    uint32_t length = 0;
    if (!cursor.ReadU32(length) || length == 0) return std::string();
    // A length of 100 with only 40 bytes left in the view reads 40 bytes.
    const size_t available = length < cursor.Left() ? length : cursor.Left();
    const uint8_t* bytes = nullptr;
    cursor.Take(available, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), LengthWithin(bytes, available));
}

bool IsHandshakeRequest(const std::string& text, const char* requestWord) {
    return EqualsIgnoringAsciiCase(text, requestWord);
}

}  // namespace kesh
