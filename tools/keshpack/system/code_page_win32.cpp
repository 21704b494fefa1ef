// Code page conversion on Windows. WC_NO_BEST_FIT_CHARS and the used-default
// flag make a character without an exact form a refusal instead of a look-
// alike or a question mark, which would name a different file.
#include <windows.h>

#include <string>

#include "tools/keshpack/system/code_page.h"

namespace kesh::keshpack {

namespace {

constexpr UINT kUtf8 = CP_UTF8;

bool ToWide(const std::string& text, UINT codePage, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0],
                               length) == length;
}

bool FromWide(const std::wstring& wide, UINT codePage, std::string& text) {
    text.clear();
    if (wide.empty()) return true;
    // UTF-8 takes neither flag nor default character; every character has a form.
    const DWORD flags = codePage == kUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = codePage == kUtf8 ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, usedDefaultOut);
    if (length <= 0 || usedDefault) return false;
    text.resize(static_cast<size_t>(length));
    return WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr,
                               usedDefaultOut) == length &&
           !usedDefault;
}

}  // namespace

bool IsCodePageKnown(uint32_t codePage) { return IsValidCodePage(codePage) != FALSE; }

bool EncodeToCodePage(const std::string& utf8, uint32_t codePage, std::string& encoded) {
    std::wstring wide;
    return IsCodePageKnown(codePage) && ToWide(utf8, kUtf8, wide) && FromWide(wide, codePage, encoded);
}

bool DecodeFromCodePage(const std::string& encoded, uint32_t codePage, std::string& utf8) {
    std::wstring wide;
    return IsCodePageKnown(codePage) && ToWide(encoded, codePage, wide) && FromWide(wide, kUtf8, utf8);
}

}  // namespace kesh::keshpack
