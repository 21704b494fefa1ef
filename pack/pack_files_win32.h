// File helpers of the pack operations.
#pragma once

#include <windows.h>

#include "common/current_folder_win32.h"
#include "common/open_for_reading_win32.h"
#include "common/unique_any_win32.h"

namespace kesh::pack {

using kesh::CurrentFolderKeeper;
using kesh::OpenForReading;

// Joins folder, a backslash and name into out (MAX_PATH characters); false,
// with out untouched, when the result would exceed 259 characters.
bool JoinPath(char* out, const char* folder, const char* name);

}  // namespace kesh::pack
