// The one process-wide folder search shared by every work folder operation
// and by every level of a recursive sweep. Because it is shared, a sweep that
// descends closes it and begins it anew afterwards.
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
