// UTF-8 inside the pack tool, UTF-16 at the Windows interfaces.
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
