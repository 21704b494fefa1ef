// The bounded formatter against the C library's snprintf: the same text and
// the same length for every case, cut at every capacity, never writing past
// the capacity; and what it does with conversions it does not know.
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace kesh {
namespace {

constexpr size_t kRoom = 128;
constexpr char kUntouched = '#';

// Formats with both at every capacity from 0 to one past the whole text.
template <typename... Args>
void ExpectSameAsLibrary(const char* format, Args... args) {
    char expected[kRoom];
    const int length = std::snprintf(expected, sizeof expected, format, args...);
    ASSERT_GE(length, 0) << format;
    ASSERT_LT(static_cast<size_t>(length), sizeof expected) << format;
    for (size_t capacity = 0; capacity <= static_cast<size_t>(length) + 1; ++capacity) {
        char ours[kRoom + 1];
        std::memset(ours, kUntouched, sizeof ours);
        EXPECT_EQ(FormatText(ours, capacity, format, args...), static_cast<size_t>(length))
            << format << " capacity " << capacity;
        EXPECT_EQ(ours[capacity], kUntouched) << format << ": wrote past capacity " << capacity;
        if (capacity == 0) continue;
        const size_t kept = std::min(static_cast<size_t>(length), capacity - 1);
        EXPECT_EQ(std::string(ours), std::string(expected, kept)) << format << " capacity " << capacity;
    }
}

TEST(TextFormat, MatchesTheCLibrary) {
    ExpectSameAsLibrary("plain text");
    ExpectSameAsLibrary("");
    ExpectSameAsLibrary("100%% sure");
    ExpectSameAsLibrary("%d", 0);
    ExpectSameAsLibrary("%d", -1);
    ExpectSameAsLibrary("%d", INT_MAX);
    ExpectSameAsLibrary("%d", INT_MIN);
    ExpectSameAsLibrary("%i|%u", -42, 4000000000u);
    ExpectSameAsLibrary("%x %X", 0xBEEFu, 0xBEEFu);
    ExpectSameAsLibrary("\\x%02X", 7u);
    ExpectSameAsLibrary("[%5d] [%-5d] [%05d] [%-05d]", -42, -42, -42, -42);
    ExpectSameAsLibrary("[%3s] [%-3s] [%1s]", "a", "a", "abc");
    ExpectSameAsLibrary("%c%c%c", 'x', 'y', 'z');
    ExpectSameAsLibrary("[%3c] [%-3c]", 'q', 'q');
    ExpectSameAsLibrary("%lu %ld %lx", 4294967295ul, LONG_MIN, 0xABCul);
    ExpectSameAsLibrary("%zu", static_cast<size_t>(123456));
    ExpectSameAsLibrary("%s", "");
    // The launcher's own texts.
    ExpectSameAsLibrary("Runtime Error %d - %s at line %d", -7, "Array out of bounds", -2147483647 - 1);
    ExpectSameAsLibrary("%s%d", "WORKFOLDER", 12);
    ExpectSameAsLibrary("Failed to load DLL (%lu: %s)", 255ul, "C:\\plugins\\x.dll");
    ExpectSameAsLibrary("DirectX %s installed (%d). Requires %s.", "9.0c", 902, "8.1");
    ExpectSameAsLibrary("%d.%d%c", 9, 0, 'c');
}

TEST(TextFormat, CopiesWhatItDoesNotKnowAndTakesNoArgumentForIt) {
    struct Case {
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {"%.2f and %d", "%.2f and 5"}, {"%*d|%d", "%*d|5"}, {"%q|%d", "%q|5"},
        {"%lld|%d", "%lld|5"},         {"end %", "end %"},  {"end %-0", "end %-0"},
    };
    for (const Case& c : cases) {
        char text[kRoom];
        // Only the one %d is ever read; the rest is copied as written.
        const size_t length = FormatText(text, sizeof text, c.format, 5);
        EXPECT_STREQ(text, c.text) << c.format;
        EXPECT_EQ(length, std::strlen(c.text)) << c.format;
    }
}

}  // namespace
}  // namespace kesh
