// The host window's name and the number that a window text hands over.
// Portable: the window itself lives in host_window_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace kesh {

// The executable's file name (after the last '\' or '/'), without a final
// dot and three characters when the name is longer than four characters.
// At most 260 characters of the path are looked at.
std::string HostWindowName(const char* exePath);

// Whether a window text hands over a number: it must be longer than seven
// characters. Reads at most eight characters.
bool IsHostWindowText(const char* text);

// The number in a qualifying text: from its eighth character on, leading
// white space, an optional sign and decimal digits, at most 255 characters
// considered; no digits give 0, and a number beyond the signed 32-bit range
// gives the nearest limit.
int32_t ReadHostWindowNumber(const char* text);

}  // namespace kesh
