// UTF-8 inside the pack tool, UTF-16 at the Windows interfaces.
#pragma once

#include <windows.h>

#include <string>

namespace kesh::keshpack {

// Invalid sequences become U+FFFD; the caller checks names where that matters.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// The system's text for an error code, without its line break.
std::string SystemMessage(DWORD error);

}  // namespace kesh::keshpack
