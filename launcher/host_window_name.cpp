/*
 * Derives the host window's class name and title from the executable's file name, and parses the
 * number that a window text carries after its first seven characters, holding it to the signed
 * 32-bit range.
 */
#include "launcher/host_window_name.h"

#include <cstring>

#include "common/bounded_length.h"

namespace kesh {
namespace {

constexpr size_t kPathCapacity = 260;
constexpr size_t kIgnoredPrefix = 7;
constexpr size_t kNumberCharacters = 255;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string HostWindowName(const char* exePath) {
    const size_t length = LengthWithin(exePath, kPathCapacity);
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (exePath[i] == '\\' || exePath[i] == '/') start = i + 1;
    }
    std::string name(exePath + start, length - start);
    // Any four-character tail that starts with a dot is dropped: game.exe gives game, while a.b
    // stays whole.
    if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
    return name;
}

bool IsHostWindowText(const char* text) { return LengthWithin(text, kIgnoredPrefix + 1) > kIgnoredPrefix; }

int32_t ReadHostWindowNumber(const char* text) {
    const char* p = text + kIgnoredPrefix;
    const char* end = p + LengthWithin(p, kNumberCharacters);
    while (p < end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Accumulated as a magnitude that stops growing at the limit.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace kesh
