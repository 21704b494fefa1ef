// File helpers of the pack operations.
#pragma once

#include <windows.h>

#include "common/open_for_reading_win32.h"
#include "common/unique_any_win32.h"

namespace kesh::pack {

// Reads a whole file into one fixed global block, which the caller then owns.
// False when the size cannot be taken, the block cannot be allocated or the
// read comes back short; then nothing is held. A file of 0 bytes gives an
// empty block of size 0.
bool ReadWholeFile(HANDLE file, UniqueGlobalMemory& block, DWORD& size);

// Joins folder, a backslash and name into out (MAX_PATH characters); false,
// with out untouched, when the result would exceed 259 characters.
bool JoinPath(char* out, const char* folder, const char* name);

}  // namespace kesh::pack
