// The box for a run that cannot start because a folder refuses it: it names
// the folder and the system's reason, so that the player can free space,
// fix the folder's rights or point TEMP elsewhere.
#pragma once

#include <windows.h>

// Caption "Error"; returns when the player closes the box.
void ShowWorkFolderFailure(const char* folder, DWORD error);
