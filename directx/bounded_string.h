// Bounded string operations: every capacity counts characters, the
// terminating NUL included, and nothing is read or written past it.
#pragma once

#include <cstddef>

#include "directx/directx_results.h"

namespace kesh {

// Largest capacity the operations accept.
inline constexpr size_t kBoundedMaxCapacity = 2147483647;

// Length of text, which must be terminated within capacity characters.
// Capacity 0 or no NUL within it: kResultInvalidArg and a length of 0.
// length may be null.
HResult BoundedLength(const char* text, size_t capacity, size_t* length);

// Copies src into dest, cut to capacity - 1 characters, and terminates dest.
// kResultInsufficientBuffer when src was cut. Capacity 0: kResultInvalidArg
// and nothing written; above kBoundedMaxCapacity: kResultInvalidArg and dest
// left empty.
HResult BoundedCopy(char* dest, size_t capacity, const char* src);

// Appends src to the string in dest. Capacity 0 or above kBoundedMaxCapacity,
// or dest not terminated within capacity: kResultInvalidArg, dest unchanged.
// When src does not fit, dest is filled, its last character set to NUL, and
// the result is kResultInsufficientBuffer.
HResult BoundedAppend(char* dest, size_t capacity, const char* src);

// printf-style formatting into dest. Capacity 0 or above kBoundedMaxCapacity:
// kResultInvalidArg, dest unchanged. Output that does not fit (or a failing
// format) is cut, dest[capacity - 1] set to NUL, and the result is
// kResultInsufficientBuffer.
HResult BoundedFormat(char* dest, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace kesh
