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

// Joins folder, a backslash and name into out (MAX_PATH characters); false,
// with out untouched, when the result would exceed 259 characters.
bool JoinPath(char* out, const char* folder, const char* name);

}  // namespace kesh::pack
