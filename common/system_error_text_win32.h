// The system's own words for an error code, for the boxes of the launcher and
// the messages of the pack tool: one formatting of them everywhere.
#pragma once

#include <windows.h>

#include <string>

namespace kesh {

namespace detail {

inline DWORD FormatSystemMessage(DWORD error, char* text, DWORD capacity) {
    return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, capacity,
                          nullptr);
}

inline DWORD FormatSystemMessage(DWORD error, wchar_t* text, DWORD capacity) {
    return FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, capacity,
                          nullptr);
}

}  // namespace detail

// Without the line break (and blanks) the system ends its text with;
// "system error N" for a code it has no text for. Char is char (the ANSI
// code page) or wchar_t.
template <typename Char>
std::basic_string<Char> SystemErrorText(DWORD error) {
    Char text[512];
    DWORD length = detail::FormatSystemMessage(error, text, sizeof text / sizeof text[0]);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    if (length != 0) return std::basic_string<Char>(text, length);
    const std::string fallback = "system error " + std::to_string(error);
    return std::basic_string<Char>(fallback.begin(), fallback.end());
}

}  // namespace kesh
