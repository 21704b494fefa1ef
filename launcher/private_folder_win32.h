// Folders that belong to the user who runs the launcher alone, held by the
// run that made them.
//
// The temp folder may be shared with other users (or be a folder that other
// accounts can write to); a work folder that inherited its permissions would
// let them replace what is extracted before it is loaded. The work folder is
// made with an access list of its own: the current user and SYSTEM, nobody
// else, and the current user as its owner.
//
// Other launchers of this kind share TEMP and remove the empty work folders
// they find there. A new work folder is empty until its first file is
// written, so it is created and opened in one step and held open, without
// delete sharing, for as long as the run needs it: no other process can
// remove it or rename it meanwhile, and no other folder can take its name
// between its creation and its first use.
#pragma once

#include <windows.h>

#include "common/unique_any_win32.h"

namespace kesh {

// Creates name in the current folder with that access list and opens it in
// the same step; held receives the open folder. Returns 0 when the folder
// was made, else the system's error (ERROR_ALREADY_EXISTS when the name is
// taken).
DWORD CreateHeldPrivateFolder(const char* name, UniqueFile& held);

}  // namespace kesh
