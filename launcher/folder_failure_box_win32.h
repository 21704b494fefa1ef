// The box for a run that cannot start because a folder refuses it: it names
// the folder and the system's reason, so that the player can free space,
// fix the folder's rights or point TEMP elsewhere.
#pragma once

#include <windows.h>

// Caption "Error"; returns when the player closes the box.
void ShowWorkFolderFailure(const char* folder, DWORD error);

// Where a folder that the launcher cannot name came from: the game's own
// (the player moves the game) or TEMP (the player points it elsewhere).
enum class FolderRole { Game, Temp };

// For a folder whose path the launcher cannot use: too long, or holding
// characters that the ANSI code page cannot show and with no short name
// that it can. Shown in UTF-16, so that the player reads the folder's real
// name. Caption "Error"; returns when the player closes the box.
void ShowUnnamableFolder(const wchar_t* folder, FolderRole role);
