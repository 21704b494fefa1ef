/*
 * Converts text between UTF-8 and UTF-16 with the system's converters, and gives an error code's
 * system text as UTF-8.
 */
#include "tools/keshpack/wide_text_win32.h"

#include <vector>

namespace kesh::keshpack {

std::wstring WideFromUtf8(const std::string& text) {
    // Empty input returns at once, because the converters report a zero length both for empty text
    // and for failure.
    if (text.empty()) return std::wstring();
    // Measures first with no buffer; the second call fills a string of exactly that many wchar_t
    // units, with no terminator added, since the size is passed explicitly.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) return std::string();
    // Same two-step measure-then-fill, counted here in bytes of UTF-8.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length, nullptr, nullptr);
    return narrow;
}

std::string SystemMessage(DWORD error) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                                  sizeof buffer / sizeof buffer[0], nullptr);
    // Trims from the end, so a message ending in a line break or spaces, such as "Access is
    // denied." followed by a line break, loses only those characters.
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' || buffer[length - 1] == L' ')) {
        --length;
    }
    // For example, error 5 with no system text gives "system error 5".
    if (length == 0) return "system error " + std::to_string(error);
    return Utf8FromWide(std::wstring(buffer, length));
}

}  // namespace kesh::keshpack
