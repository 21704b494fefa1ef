// The one process-wide folder search, by which the work folder's choice
// takes the reference day from the folder that holds it. The sweeps list
// the folders they hold through those folders' handles instead
// (launcher/native_folder_win32.h).
#pragma once

#include <windows.h>

#include <cstdint>

struct FolderSearchRecord {
    DWORD attributes;
    int64_t lastWriteSeconds;  // seconds since 1970 (UTC), -1 when none
    char name[MAX_PATH];
};

// 0 while the record holds an entry, -1 when there is none.
extern int g_nFolderSearchStatus;
extern FolderSearchRecord g_FolderSearchRecord;

// Closes an open search, then searches the current folder for "*.*".
void BeginFolderSearch();
void NextFolderSearchEntry();
void EndFolderSearch();
bool FolderSearchEntryIsFolder();
