/*
 * Checks the bounded string helpers on a 32-byte buffer filled with '#'. The length, copy, append
 * and format calls must stay within the capacity they are given. They report a cut text with
 * kResultInsufficientBuffer and refuse a zero or too large capacity with kResultInvalidArg. Each
 * table case compares the text left behind, then checks that every byte from the capacity to the
 * buffer's end is still '#', which catches a write one byte past the capacity. On a refused
 * capacity, copy still writes a terminator at the start, while append and format leave the buffer
 * exactly as it was.
 */
#include "directx/bounded_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kesh;

namespace {

// A buffer with guard bytes after the capacity, so that a write past it shows.
struct Guarded {
    // Every table case keeps its capacity at or below this size, because the tail check builds a
    // string of kSize minus the capacity.
    static constexpr size_t kSize = 32;
    char bytes[kSize];
    explicit Guarded(const char* start = nullptr) {
        std::memset(bytes, '#', sizeof bytes);
        // The start text and its NUL must fit in the 32 bytes; every byte after the NUL stays '#'.
        if (start != nullptr) std::memcpy(bytes, start, std::strlen(start) + 1);
    }
    // Returns the bytes from 'from' to the end of the buffer. For an untouched tail after capacity
    // 4, this is 28 '#' characters.
    std::string Tail(size_t from) const { return std::string(bytes + from, bytes + kSize); }
};

}  // namespace

TEST(BoundedLength, Cases) {
    struct Case {
        const char* text;
        size_t capacity;
        HResult result;
        size_t length;
    };
    const Case cases[] = {
        {"abc", 4, kResultOk, 3},          // exact fit
        {"abc", 3, kResultInvalidArg, 0},  // NUL just outside
        {"abc", 100, kResultOk, 3},       {"", 1, kResultOk, 0}, {"abc", 0, kResultInvalidArg, 0},
    };
    for (const Case& c : cases) {
        size_t length = 99;
        // length starts at 99 so that a call that fails without writing it shows up: every failing
        // case expects 0.
        EXPECT_EQ(c.result, BoundedLength(c.text, c.capacity, &length)) << c.text << " " << c.capacity;
        EXPECT_EQ(c.length, length) << c.text << " " << c.capacity;
    }
    // A null length pointer is accepted, and the result is still reported.
    EXPECT_EQ(kResultOk, BoundedLength("ab", 3, nullptr));
    const char unterminated[4] = {'w', 'x', 'y', 'z'};
    size_t length = 99;
    // Four bytes with no NUL inside the capacity fail the same way as a capacity that is too
    // small, and the length is set to 0.
    EXPECT_EQ(kResultInvalidArg, BoundedLength(unterminated, sizeof unterminated, &length));
    EXPECT_EQ(0u, length);
}

TEST(BoundedCopy, Cases) {
    struct Case {
        const char* src;
        size_t capacity;
        HResult result;
        const char* dest;
    };
    const Case cases[] = {
        {"abc", 4, kResultOk, "abc"},                   // exact fit
        {"abcd", 4, kResultInsufficientBuffer, "abc"},  // cut
        {"abc", 10, kResultOk, "abc"},
        {"", 1, kResultOk, ""},
        {"a", 1, kResultInsufficientBuffer, ""},
    };
    for (const Case& c : cases) {
        Guarded buffer;
        EXPECT_EQ(c.result, BoundedCopy(buffer.bytes, c.capacity, c.src)) << c.src << " " << c.capacity;
        // A cut copy still ends in a NUL at capacity - 1: "abcd" copied into 4 bytes leaves "abc",
        // and "a" copied into 1 byte leaves "".
        EXPECT_STREQ(c.dest, buffer.bytes) << c.src << " " << c.capacity;
        EXPECT_EQ(std::string(Guarded::kSize - c.capacity, '#'), buffer.Tail(c.capacity)) << c.src;
    }
}

TEST(BoundedCopy, InvalidCapacities) {
    Guarded buffer("keep");
    // Capacity 0 writes nothing, so "keep" survives.
    EXPECT_EQ(kResultInvalidArg, BoundedCopy(buffer.bytes, 0, "x"));
    EXPECT_STREQ("keep", buffer.bytes);
    // Above the largest accepted capacity the copy is refused, yet dest[0] becomes NUL while the
    // rest of "keep" stays.
    EXPECT_EQ(kResultInvalidArg, BoundedCopy(buffer.bytes, kBoundedMaxCapacity + 1, "x"));
    EXPECT_STREQ("", buffer.bytes);
    EXPECT_EQ('e', buffer.bytes[1]);  // only the terminator was written
}

TEST(BoundedAppend, Cases) {
    struct Case {
        const char* dest;
        size_t capacity;
        const char* src;
        HResult result;
        const char* after;
    };
    const Case cases[] = {
        {"ab", 5, "cd", kResultOk, "abcd"},                   // exact fit
        {"ab", 5, "cde", kResultInsufficientBuffer, "abcd"},  // cut, last forced NUL
        {"ab", 3, "c", kResultInsufficientBuffer, "ab"},      // dest already full
        {"ab", 3, "", kResultOk, "ab"},
        {"", 1, "x", kResultInsufficientBuffer, ""},
        {"a", 20, "bcdef", kResultOk, "abcdef"},
    };
    for (const Case& c : cases) {
        Guarded buffer(c.dest);
        EXPECT_EQ(c.result, BoundedAppend(buffer.bytes, c.capacity, c.src)) << c.dest << "+" << c.src;
        // When src does not fit, as much as fits is appended and the last byte of the capacity
        // becomes NUL: "ab" + "cde" in 5 bytes gives "abcd". A dest that already fills capacity -
        // 1 gains nothing.
        EXPECT_STREQ(c.after, buffer.bytes) << c.dest << "+" << c.src;
        EXPECT_EQ(std::string(Guarded::kSize - c.capacity, '#'), buffer.Tail(c.capacity)) << c.dest << "+" << c.src;
    }
}

TEST(BoundedAppend, InvalidArgumentsLeaveDestUnchanged) {
    struct Case {
        const char* why;
        size_t capacity;
        size_t terminatorAt;  // where dest's NUL is
    };
    const Case cases[] = {
        {"capacity 0", 0, 3},
        {"capacity above 2147483647", kBoundedMaxCapacity + 1, 3},
        {"capacity far above", static_cast<size_t>(-1), 3},
        {"dest not terminated within capacity", 3, 3},
        {"dest not terminated at all", 8, Guarded::kSize},
    };
    for (const Case& c : cases) {
        Guarded buffer;
        // Eight letters with no NUL of their own; terminatorAt decides where, if anywhere inside
        // the buffer, the string ends.
        std::memcpy(buffer.bytes, "abcdefgh", 8);
        if (c.terminatorAt < Guarded::kSize) buffer.bytes[c.terminatorAt] = '\0';
        // Copies all 32 bytes, including the guard bytes, so the check after the call compares
        // every byte.
        const Guarded before = buffer;
        EXPECT_EQ(kResultInvalidArg, BoundedAppend(buffer.bytes, c.capacity, "xyz")) << c.why;
        EXPECT_EQ(0, std::memcmp(before.bytes, buffer.bytes, Guarded::kSize)) << c.why;
    }
}

TEST(BoundedAppend, LargestAcceptedCapacityWorks) {
    Guarded buffer("ab");
    // Nothing past the string's NUL and src's length is touched.
    EXPECT_EQ(kResultOk, BoundedAppend(buffer.bytes, kBoundedMaxCapacity, "cd"));
    // The capacity passed is far larger than the real 32 bytes, yet only "cd" and a new NUL land
    // after "ab".
    EXPECT_STREQ("abcd", buffer.bytes);
}

TEST(BoundedFormat, Cases) {
    struct Case {
        size_t capacity;
        int major;
        HResult result;
        const char* text;
    };
    const Case cases[] = {
        {10, 9, kResultOk, "9.0c"},
        {5, 9, kResultOk, "9.0c"},  // exactly capacity - 1
        {4, 9, kResultInsufficientBuffer, "9.0"},
        {3, 9, kResultInsufficientBuffer, "9."},
        {1, 9, kResultInsufficientBuffer, ""},
        {6, -1, kResultOk, "-1.0c"},
    };
    for (const Case& c : cases) {
        Guarded buffer;
        // "%d.%d%c" with 9, 0 and 'c' gives the four characters "9.0c", so 5 is the smallest
        // capacity that holds it all; capacity 4 keeps "9.0" and reports the cut.
        EXPECT_EQ(c.result, BoundedFormat(buffer.bytes, c.capacity, "%d.%d%c", c.major, 0, 'c')) << c.capacity;
        EXPECT_STREQ(c.text, buffer.bytes) << c.capacity;
        // The buffer starts with no NUL, so this checks that a terminator follows the kept text,
        // even at capacity 1 where the text is empty.
        EXPECT_EQ('\0', buffer.bytes[std::strlen(c.text)]) << c.capacity;
        EXPECT_EQ(std::string(Guarded::kSize - c.capacity, '#'), buffer.Tail(c.capacity)) << c.capacity;
    }
}

TEST(BoundedFormat, InvalidCapacitiesLeaveDestUnchanged) {
    for (const size_t capacity : {size_t{0}, kBoundedMaxCapacity + 1}) {
        Guarded buffer("keep");
        // Unlike BoundedCopy, neither refused capacity writes even a terminator.
        EXPECT_EQ(kResultInvalidArg, BoundedFormat(buffer.bytes, capacity, "%s", "new")) << capacity;
        EXPECT_STREQ("keep", buffer.bytes) << capacity;
    }
}

TEST(BoundedFormat, EmbeddedNulCountsAsOutput) {
    Guarded buffer;
    // The '\0' from %c is a fourth output character after "9.0". Capacity 5 holds those four
    // characters plus the final NUL and succeeds, though the string reads only "9.0".
    EXPECT_EQ(kResultOk, BoundedFormat(buffer.bytes, 5, "%d.%d%c", 9, 0, '\0'));
    EXPECT_STREQ("9.0", buffer.bytes);
    // At capacity 4 the %c byte is the one cut, so the call reports a cut even though the visible
    // "9.0" fits; byte 3 holds the NUL.
    EXPECT_EQ(kResultInsufficientBuffer, BoundedFormat(buffer.bytes, 4, "%d.%d%c", 9, 0, '\0'));
    EXPECT_EQ('\0', buffer.bytes[3]);
}
