// The paths a run starts from, read from the system in UTF-16 and made into
// ANSI paths that name the same file or folder (launcher/ansi_path.h). Each
// path is checked: a call that fails or a path that does not fit MAX_PATH is
// never used as if it were whole.
#pragma once

#include <windows.h>

#include "launcher/ansi_path.h"

namespace kesh {

// The system's conversions: the ANSI code page, exact both ways, and the
// short names of the file system.
PathForms SystemPathForms();

// Each fills path (MAX_PATH bytes) with the ANSI form of what the system
// reports, through forms (SystemPathForms() but for a test).
//
// The executable's full path and the current folder: false when the system
// gives none, one that does not fit, or one that no ANSI form names; a box
// has then named the folder and asked the player to move the game.
bool ReadModulePath(HINSTANCE instance, const PathForms& forms, char* path);
bool ReadStartFolder(const PathForms& forms, char* path);
// The temp path: false only when it names an existing folder that no ANSI
// form names; a box has then named it and asked for a plain TEMP. A temp
// path the system cannot give, one that does not fit and a folder that does
// not exist come back empty: such a TEMP cannot be entered, and the run
// makes its work folder in the Windows folder's temp instead.
bool ReadTempPath(const PathForms& forms, char* path);

}  // namespace kesh
