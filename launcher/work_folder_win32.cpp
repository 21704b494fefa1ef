#include "launcher/work_folder_win32.h"

#include <windows.h>

#include "launcher/folder_search_win32.h"
#include "launcher/work_folder_names.h"

char g_szWorkFolderName[260] = "";
int64_t g_llReferenceDay = 0;

namespace {

constexpr int kSweepBudget = 20;

bool IsDotEntry(const char* name) { return lstrcmpiA(name, ".") == 0 || lstrcmpiA(name, "..") == 0; }

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool EntryIsHandled(int mode) {
    if (mode == 0) return true;
    if (mode == 1) return kesh::IsOldEntry(g_llReferenceDay, g_FolderSearchRecord.lastWriteSeconds);
    return false;
}

// A handled sub-folder: removed if it is empty, else emptied first. The
// shared search is closed across the descent and begun anew afterwards.
void SweepSubFolder(int mode) {
    char name[MAX_PATH];
    lstrcpynA(name, g_FolderSearchRecord.name, MAX_PATH);
    if (IsReparsePoint(g_FolderSearchRecord.attributes)) {
        // Entering a link would sweep whatever it points to: only the link
        // itself may go, and where that fails it stays.
        RemoveDirectoryA(name);
        return;
    }
    char noted[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, noted);
    if (RemoveDirectoryA(name)) return;
    if (!SetCurrentDirectoryA(name)) return;
    EndFolderSearch();
    SweepFolder(mode);
    SetCurrentDirectoryA(noted);
    RemoveDirectoryA(name);  // best effort
    BeginFolderSearch();
}

bool EnterAndLeave(const char* name) {
    if (!SetCurrentDirectoryA(name)) return false;
    SetCurrentDirectoryA("..");
    return true;
}

bool CreateFolder(const char* name) { return CreateDirectoryA(name, nullptr) != 0; }

}  // namespace

bool MakeWorkFolder() {
    const kesh::WorkFolderProbe probe{EnterAndLeave, CreateFolder};
    const bool made = kesh::ChooseWorkFolderName(probe, g_szWorkFolderName, sizeof g_szWorkFolderName);
    // The folder's own "." entry comes first; making the work folder has just
    // set its time, so its day is the day of the run.
    BeginFolderSearch();
    g_llReferenceDay = kesh::DayNumber(g_FolderSearchRecord.lastWriteSeconds);
    EndFolderSearch();
    return made;
}

void SweepFolder(int mode) {
    BeginFolderSearch();
    int budget = kSweepBudget;
    while (g_nFolderSearchStatus == 0 && budget > 0) {
        if (EntryIsHandled(mode)) {
            if (!FolderSearchEntryIsFolder()) {
                DeleteFileA(g_FolderSearchRecord.name);  // best effort
            } else if (!IsDotEntry(g_FolderSearchRecord.name)) {
                SweepSubFolder(mode);
                --budget;
            }
        }
        NextFolderSearchEntry();
    }
    EndFolderSearch();
}

void RemoveStaleWorkFolders() {
    for (int number = 1; number <= kesh::kWorkFolderLastNumber; ++number) {
        kesh::FormatWorkFolderName(number, g_szWorkFolderName, sizeof g_szWorkFolderName);
        const DWORD attributes = GetFileAttributesA(g_szWorkFolderName);
        if (attributes != INVALID_FILE_ATTRIBUTES && IsReparsePoint(attributes)) continue;  // never swept through
        if (!SetCurrentDirectoryA(g_szWorkFolderName)) {
            if (number == 1) continue;  // a missing "keshdata" does not end the walk
            break;
        }
        SweepFolder(1);
        SetCurrentDirectoryA("..");
        RemoveDirectoryA(g_szWorkFolderName);  // only when empty
    }
}
