// The work folder: choosing and creating it, sweeping folders, and removing
// the stale work folders of earlier runs. Every operation works in the
// process's current folder with relative names and returns with the current
// folder as it found it.
#pragma once

#include <cstdint>

#include "common/work_folder_path_win32.h"

// Chosen by MakeWorkFolder; RemoveStaleWorkFolders reuses it while it walks.
extern char g_szWorkFolderName[260];
// Day number of the run, from the folder that holds the work folder.
extern int64_t g_llReferenceDay;

// Creates the first free work folder in the current folder and takes the
// reference day. False, with an empty name, when no name is free.
bool MakeWorkFolder();

// Mode 0 deletes everything in the current folder, mode 1 only entries old by
// the reference day; descends into sub-folders, at most 20 per level.
// Reparse points (junctions, symbolic links) are never entered.
void SweepFolder(int mode);

// Sweeps, in mode 1, every work folder in the current folder, and removes
// each one that ends up empty.
void RemoveStaleWorkFolders();
