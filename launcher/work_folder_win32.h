// The work folder: choosing and creating it, sweeping folders, and removing
// the stale work folders of earlier runs. Every operation works in the
// process's current folder with relative names and returns with the current
// folder as it found it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/work_folder_path_win32.h"

// Chosen by MakeWorkFolder; RemoveStaleWorkFolders reuses it while it walks.
extern char g_szWorkFolderName[260];
// Day number of the run, from the folder that holds the work folder.
extern int64_t g_llReferenceDay;

// Creates the first free work folder in the current folder, with an access
// list of the current user (and SYSTEM) alone, and takes the reference day.
// False when no folder was made: *failure (if given) then holds the system's
// reason, ERROR_ALREADY_EXISTS when every name is taken.
bool MakeWorkFolder(DWORD* failure = nullptr);

// Mode 0 deletes everything in the current folder, mode 1 only entries old by
// the reference day; descends into sub-folders, at most 20 per level and each
// at most once. Reparse points (junctions, symbolic links) are never entered,
// and a folder swapped for one between its check and the entry is left alone.
void SweepFolder(int mode);

// Sweeps, in mode 1, every work folder in the current folder that belongs to
// the current user and is no link, and removes each one that ends up empty.
void RemoveStaleWorkFolders();
