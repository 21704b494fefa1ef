/*
 * Builds the texts the error box shows: a runtime error line from a number, a text table and a
 * source line, and a message that joins a caller's text with an optional extra text kept after the
 * work folder path.
 */
#include "launcher/error_text.h"

#include <cstring>

#include "common/bounded_length.h"
#include "common/text_format.h"

namespace kesh {

namespace {
constexpr size_t kFieldSize = 260;
constexpr size_t kLongestExtraText = 259;
}  // namespace

void FormatRuntimeError(char* dest, size_t capacity, uint32_t number, const char* const* texts, uint32_t count,
                        uint32_t line) {
    const char* text = kUnnamedRuntimeError;
    // A missing table, a number at or past count, or a null entry all give the unnamed text;
    // number 5 with count 5 falls back.
    if (texts != nullptr && number < count && texts[number] != nullptr) text = texts[number];
    FormatText(dest, capacity, "Runtime Error %d - %s at line %d", static_cast<int>(number), text,
               static_cast<int>(line));
}

std::string ComposeErrorMessage(const char* errorText, const unsigned char* field) {
    std::string message = errorText != nullptr ? errorText : "";
    if (field == nullptr) return message;
    const size_t pathLength = LengthWithin(field, kFieldSize);
    if (pathLength == kFieldSize) return message;  // no terminated path, so no extra text
    const unsigned char* extra = field + pathLength + 1;
    const size_t extraLength = LengthWithin(extra, kLongestExtraText + 1);
    // A length of 260 means no terminator turned up within the allowed span, and 0 means an empty
    // text; neither is appended.
    if (extraLength >= 1 && extraLength <= kLongestExtraText) {
        message += ".\n";
        message.append(reinterpret_cast<const char*>(extra), extraLength);
    }
    return message;
}

}  // namespace kesh
