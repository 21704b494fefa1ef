// Portable composition of the texts that the error box shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/link_error_text.h"

namespace kesh {

// What a runtime error number with no text of its own is called.
inline constexpr const char kUnnamedRuntimeError[] = "(no description)";

// "Runtime Error %d - %s at line %d", cut to fit capacity bytes. texts may be
// null (no table); a number at or above count has no text.
void FormatRuntimeError(char* dest, size_t capacity, uint32_t number, const char* const* texts, uint32_t count,
                        uint32_t line);

// The extra error text: behind the zero-terminated work folder path that
// starts at field (GlobStruct offset 313). Appended as ".\n" + text when it is
// 1 to 259 characters long. Reads at most 260 bytes of the path and 260 of
// the extra text.
std::string ComposeErrorMessage(const char* errorText, const unsigned char* field);

}  // namespace kesh
