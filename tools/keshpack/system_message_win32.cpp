/*
 * Asks the system for an error code's UTF-16 text, trims the line break and spaces it ends with,
 * and returns it as UTF-8.
 */
#include "tools/keshpack/system_message_win32.h"

#include <vector>

namespace kesh::keshpack {

std::string SystemMessage(DWORD error) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                                  sizeof buffer / sizeof buffer[0], nullptr);
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' || buffer[length - 1] == L' ')) {
        --length;
    }
    // A failed lookup, including one whose text does not fit the 512-character buffer, yields
    // zero, so the code's number is returned instead.
    if (length == 0) return "system error " + std::to_string(error);
    return Utf8FromWide(std::wstring(buffer, length));
}

}  // namespace kesh::keshpack
