// How every subsystem opens an existing file that it only reads.
#pragma once

#include <windows.h>

#include "common/unique_any_win32.h"

namespace kesh {

// An existing file, opened for reading with read sharing: a file that another
// process holds without read sharing cannot be opened. Empty on failure.
inline UniqueFile OpenForReading(const char* path) {
    return UniqueFile(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace kesh
