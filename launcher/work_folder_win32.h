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
// list of the current user (and SYSTEM) alone, holds it from that moment so
// that no other launcher can remove it (launcher/private_folder_win32.h), and
// takes the reference day. False when no folder was made: *failure (if
// given) then holds the system's reason, ERROR_ALREADY_EXISTS when every name
// is taken (in the Windows folder's temp, every one up to
// kesh::kSharedTempLastNumber).
bool MakeWorkFolder(DWORD* failure = nullptr);

// Changes from the folder that holds the work folder into it, by its name.
// 0 when the folder entered is the one MakeWorkFolder made and holds; else
// the system's reason, and the current folder is as it was.
DWORD EnterWorkFolder();

// Marks the current folder, the work folder just entered, as made by this
// launcher (kesh::kRunMarkerName): should the run end without its clean-up,
// the next run's walk knows the folder is no longer in use. Best effort.
void MarkWorkFolder();

// Lets go of the work folder, so that it can be removed. The mark goes
// first when nothing else is left in it; a folder that still holds files
// (a library loaded until the process ends) stays marked, and the next
// start's walk removes it whole.
void ReleaseWorkFolder();

// Mode 0 deletes everything in the current folder, mode 1 only entries old by
// the reference day; descends into sub-folders, at most 20 per level and each
// at most once. Every folder is held while it is swept and emptied through
// that hold (launcher/held_folder_win32.h), never reached by its name again;
// reparse points (junctions, symbolic links) are never entered.
void SweepFolder(int mode);

// Sweeps every work folder in the current folder that the current user may
// remove, that no running launcher holds and that is no link, and removes
// each one that ends up empty. One open decides on a folder and holds it
// until it is swept and removed, so no other folder can take its name
// meanwhile. A folder this launcher marked is a gone run's and is swept
// whole (mode 0); any other keeps the day rule (mode 1), since other
// launchers of this kind use the same names and may still be running. The
// walk goes up to the first missing name, and in the Windows folder's temp
// no further than the name search (kesh::LastWorkFolderNumber). The current
// folder is not changed.
void RemoveStaleWorkFolders();
