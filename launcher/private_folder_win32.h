// Folders that belong to the user who runs the launcher alone.
//
// The temp folder may be shared with other users (or be a folder that other
// accounts can write to); a work folder that inherited its permissions would
// let them replace what is extracted before it is loaded. The work folder is
// made with an access list of its own: the current user and SYSTEM, nobody
// else, and the current user as its owner.
#pragma once

#include <windows.h>

namespace kesh {

// CreateDirectoryA with that access list. Returns 0 when the folder was made,
// else the system's error (ERROR_ALREADY_EXISTS when the name is taken).
DWORD CreatePrivateFolder(const char* name);

// True when the object behind the handle (opened with READ_CONTROL) is owned
// by the user this process runs as.
bool IsOwnedByCurrentUserHandle(HANDLE object);

}  // namespace kesh
