/*
 * Looks up the system's wide text for an error code through the shared helper and returns it as
 * UTF-8.
 */
#include "tools/keshpack/system/system_message_win32.h"

#include "common/system_error_text_win32.h"

namespace kesh::keshpack {

std::string SystemMessage(DWORD error) { return Utf8FromWide(SystemErrorText<wchar_t>(error)); }

}  // namespace kesh::keshpack
