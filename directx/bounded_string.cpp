/*
 * Bounded string length, copy, append and format that report through HResult. Append finds the end
 * of dest with BoundedLength and copies into what remains with BoundedCopy, and format hands the
 * work to FormatTextV.
 */
#include "directx/bounded_string.h"

#include <cstdarg>

#include "common/text_format.h"

#include "common/bounded_length.h"

namespace kesh {

HResult BoundedLength(const char* text, size_t capacity, size_t* length) {
    const size_t n = LengthWithin(text, capacity);
    // LengthWithin stops at capacity, so n equal to capacity means no NUL was found in range.
    const bool terminated = n < capacity;
    if (length != nullptr) *length = terminated ? n : 0;
    return terminated ? kResultOk : kResultInvalidArg;
}

HResult BoundedCopy(char* dest, size_t capacity, const char* src) {
    if (capacity == 0) return kResultInvalidArg;
    if (capacity > kBoundedMaxCapacity) {
        dest[0] = '\0';
        return kResultInvalidArg;
    }
    size_t n = 0;
    while (n + 1 < capacity && src[n] != '\0') {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = '\0';
    // The loop stops after capacity - 1 characters, so a character still waiting in src at that
    // point means src was cut.
    return src[n] == '\0' ? kResultOk : kResultInsufficientBuffer;
}

HResult BoundedAppend(char* dest, size_t capacity, const char* src) {
    if (capacity == 0 || capacity > kBoundedMaxCapacity) return kResultInvalidArg;
    size_t used = 0;
    if (!Succeeded(BoundedLength(dest, capacity, &used))) return kResultInvalidArg;
    // Copying at dest + used with capacity - used keeps the existing text. For example, capacity 8
    // holding "abc" leaves 5, so appending "defgh" gives "abcdefg" and kResultInsufficientBuffer.
    return BoundedCopy(dest + used, capacity - used, src);
}

HResult BoundedFormat(char* dest, size_t capacity, const char* format, ...) {
    if (capacity == 0 || capacity > kBoundedMaxCapacity) return kResultInvalidArg;
    va_list args;
    va_start(args, format);
    const size_t written = FormatTextV(dest, capacity, format, args);
    va_end(args);
    // FormatTextV returns the length the whole text would have, so a length of capacity or more
    // means the output was cut.
    return written < capacity ? kResultOk : kResultInsufficientBuffer;
}

}  // namespace kesh
