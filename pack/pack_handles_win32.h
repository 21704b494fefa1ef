// File helpers of the pack operations; the owners they use are shared.
#pragma once

#include <windows.h>

#include "common/handles_win32.h"

namespace kesh::pack {

using kesh::CurrentFolderKeeper;
using kesh::FileHandle;
using kesh::LibraryHandle;

// Opens an existing file for reading with read sharing.
inline HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads a whole file into one fixed global block. False when the size cannot
// be taken, the block cannot be allocated or the read comes back short; then
// nothing is held. A file of 0 bytes gives a null block of size 0.
bool ReadWholeFile(HANDLE file, BYTE*& block, DWORD& size);

// Joins folder, a backslash and name into out (MAX_PATH characters); false,
// with out untouched, when the result would exceed 259 characters.
bool JoinPath(char* out, const char* folder, const char* name);

}  // namespace kesh::pack
