// The pack tool's messages on Windows: the system's text for an error code,
// beside the UTF-8 and UTF-16 conversions that its Windows files use.
#pragma once

#include <windows.h>

#include <string>

#include "common/wide_text_win32.h"

namespace kesh::keshpack {

using kesh::Utf8FromWide;
using kesh::WideFromUtf8;
// The system's text for an error code, without its line break.
std::string SystemMessage(DWORD error);

}  // namespace kesh::keshpack
