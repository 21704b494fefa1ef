// Build-time settings of the launcher. Each can be set when configuring:
//   cmake -DKESH_SUPPORT_EMAIL=help@studio.example -DKESH_DEBUGGER_REQUEST_WORD=ABCDEFG ...
#pragma once

#ifndef KESH_SUPPORT_EMAIL
#define KESH_SUPPORT_EMAIL "support@kesh-launcher.invalid"
#endif

// Seven ASCII letters that a debugger writes into its mapping to ask for the
// shared record's address; the debugger must use the same word.
#ifndef KESH_DEBUGGER_REQUEST_WORD
#define KESH_DEBUGGER_REQUEST_WORD "KESHDBG"
#endif

namespace kesh::settings {
inline constexpr const char kSupportEmail[] = KESH_SUPPORT_EMAIL;
inline constexpr const char kDebuggerRequestWord[] = KESH_DEBUGGER_REQUEST_WORD;
static_assert(sizeof(kDebuggerRequestWord) == 8, "the request word is 7 letters");
}  // namespace kesh::settings
