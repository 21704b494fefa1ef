/*
 * Splits CEXEBlock::Link into a library stage and a reference stage, and gives both stages the
 * error text and the GlobStruct field access they share.
 */
#include <cstdarg>
#include <cstring>

#include "common/text_format.h"
#include "image/core_interface.h"
#include "image/exe_block.h"
#include "image/link_error_text.h"
#include "image/link_steps_win32.h"

namespace kesh {

void SetLinkError(char** errorText, const char* format, ...) {
    if (errorText == nullptr) return;
    // The buffer is made once with new[] and is kept by the caller; a later message is formatted
    // over the same kErrorTextSize bytes.
    if (*errorText == nullptr) *errorText = new char[kErrorTextSize];
    va_list args;
    va_start(args, format);
    FormatTextV(*errorText, kErrorTextSize, format, args);
    va_end(args);
}

DWORD ReadGlobField(uint32_t offset) {
    DWORD value;
    // memcpy reads the field at any byte offset, with no alignment needed.
    std::memcpy(&value, g_pGlobStruct + offset, sizeof value);
    return value;
}

void WriteGlobField(uint32_t offset, DWORD value) { std::memcpy(g_pGlobStruct + offset, &value, sizeof value); }

}  // namespace kesh

bool CEXEBlock::Link(HINSTANCE instance, char** errorText, char* commandLine) {
    bool linked = kesh::LinkLibraries(*this, instance, errorText, commandLine);
    // The reference stage runs only when the library stage reported success.
    if (linked) linked = kesh::LinkReferences(*this, errorText);
    // FinishLink runs on failure too, so the start folder is current again whatever the result.
    kesh::FinishLink(*this);
    return linked;
}
