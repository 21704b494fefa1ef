#include "launcher/work_folder_win32.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "launcher/folder_search_win32.h"
#include "launcher/held_folder_win32.h"
#include "launcher/private_folder_win32.h"
#include "launcher/work_folder_names.h"
#include "pack/pack_files_win32.h"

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

bool GetCurrentFolder(char* folder) {
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    return length > 0 && length < MAX_PATH;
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
    if (!GetCurrentFolder(noted)) return;
    if (RemoveDirectoryA(name)) return;
    kesh::HeldFolder folder = kesh::HeldFolder::Open(name);
    if (!folder.IsPlainFolder() || !folder.Enter(name)) return;
    EndFolderSearch();
    SweepFolder(mode);
    SetCurrentDirectoryA(noted);
    folder.Close();          // held without delete sharing: it must go before the removal
    RemoveDirectoryA(name);  // best effort
    BeginFolderSearch();
}

bool EnterAndLeave(const char* name) {
    if (!SetCurrentDirectoryA(name)) return false;
    SetCurrentDirectoryA("..");
    return true;
}

DWORD g_dwCreationError = 0;

// This run's work folder, held from its creation to its removal: see
// launcher/private_folder_win32.h.
kesh::HeldFolder g_WorkFolderHold;

kesh::FolderCreation CreateFolder(const char* name) {
    kesh::UniqueFile held;
    g_dwCreationError = kesh::CreateHeldPrivateFolder(name, held);
    if (g_dwCreationError == 0) {
        g_WorkFolderHold = kesh::HeldFolder::Adopt(std::move(held));
        return kesh::FolderCreation::Created;
    }
    if (g_dwCreationError == ERROR_ALREADY_EXISTS) return kesh::FolderCreation::NameTaken;
    return kesh::FolderCreation::Failed;
}

bool WasVisited(const std::vector<std::string>& visited, const char* name) {
    for (const std::string& seen : visited)
        if (lstrcmpiA(seen.c_str(), name) == 0) return true;
    return false;
}

// What the stale walk may sweep under a work folder's name: a folder that
// this user may remove, reached without a link. Who owns it does not count
// (an elevated run's folder belongs to the Administrators, and a drive
// without access lists has no owners); what the system lets this user do
// does, and other users' folders stay closed by their access lists. A
// folder that a running launcher holds is never touched, whatever the age
// of its files. 1: sweep it; 0: pass over it; -1: the name holds no folder,
// as if it were missing.
int StaleFolderVerdict(const char* name, kesh::HeldFolder& folder) {
    // Asked before the folder is held, since the hold itself would refuse it.
    const DWORD refusal = kesh::RemovalRefusal(name);
    folder = kesh::HeldFolder::Open(name);
    if (!folder) return -1;
    if (!folder.IsPlainFolder()) {
        // A link is passed over; anything else (a file) is no folder at all.
        return (GetFileAttributesA(name) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? 0 : -1;
    }
    return refusal == 0 ? 1 : 0;
}

}  // namespace

bool MakeWorkFolder(DWORD* failure) {
    const kesh::WorkFolderProbe probe{EnterAndLeave, CreateFolder};
    const kesh::WorkFolderChoice choice =
        kesh::ChooseWorkFolderName(probe, g_szWorkFolderName, sizeof g_szWorkFolderName);
    if (failure != nullptr) {
        *failure = choice == kesh::WorkFolderChoice::Made             ? 0
                   : choice == kesh::WorkFolderChoice::EveryNameTaken ? ERROR_ALREADY_EXISTS
                                                                      : g_dwCreationError;
    }
    // The folder's own "." entry comes first; making the work folder has just
    // set its time, so its day is the day of the run.
    BeginFolderSearch();
    g_llReferenceDay = kesh::DayNumber(g_FolderSearchRecord.lastWriteSeconds);
    EndFolderSearch();
    if (choice != kesh::WorkFolderChoice::Made) g_WorkFolderHold.Close();
    return choice == kesh::WorkFolderChoice::Made;
}

DWORD EnterWorkFolder() {
    if (!g_WorkFolderHold) return ERROR_INVALID_HANDLE;
    if (g_WorkFolderHold.Enter(g_szWorkFolderName)) return 0;
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_ACCESS_DENIED;
}

void MarkWorkFolder() {
    const kesh::UniqueFile marker(CreateFileA(kesh::kRunMarkerName, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    static const char kText[] =
        "This folder belongs to a game that is running, or that was ended before it could "
        "clean up; the next game that starts removes it then.\r\n";
    DWORD written = 0;
    if (marker) WriteFile(marker.get(), kText, sizeof kText - 1, &written, nullptr);  // best effort
}

void ReleaseWorkFolder() {
    // The mark goes first: once let go, an empty folder must not pass for a
    // gone run's.
    char marker[MAX_PATH];
    if (g_WorkFolderHold && kesh::pack::JoinPath(marker, g_szWorkFolderPath, kesh::kRunMarkerName)) DeleteFileA(marker);
    g_WorkFolderHold.Close();
}

void SweepFolder(int mode) {
    BeginFolderSearch();
    int budget = kSweepBudget;
    // The search restarts after every descent; a sub-folder that could not
    // be removed is not entered again in this pass, so a tree that cannot
    // be emptied costs one descent per folder, not one per restart.
    std::vector<std::string> visited;
    while (g_nFolderSearchStatus == 0 && budget > 0) {
        if (EntryIsHandled(mode)) {
            if (!FolderSearchEntryIsFolder()) {
                DeleteFileA(g_FolderSearchRecord.name);  // best effort
            } else if (!IsDotEntry(g_FolderSearchRecord.name) && !WasVisited(visited, g_FolderSearchRecord.name)) {
                visited.emplace_back(g_FolderSearchRecord.name);
                SweepSubFolder(mode);
                --budget;
            }
        }
        NextFolderSearchEntry();
    }
    EndFolderSearch();
}

void RemoveStaleWorkFolders() {
    char noted[MAX_PATH];
    if (!GetCurrentFolder(noted)) return;
    for (int number = 1; number <= kesh::kWorkFolderLastNumber; ++number) {
        kesh::FormatWorkFolderName(number, g_szWorkFolderName, sizeof g_szWorkFolderName);
        kesh::HeldFolder folder;
        const int verdict = StaleFolderVerdict(g_szWorkFolderName, folder);
        if (verdict == 0) continue;  // never swept through, yet it does not end the walk
        if (verdict < 0 || !folder.Enter(g_szWorkFolderName)) {
            if (number == 1) continue;  // a missing "keshdata" does not end the walk
            break;
        }
        // A folder that this launcher marked and nobody holds is a run's that
        // was killed or crashed: nothing in it is in use, whatever its age.
        const DWORD marker = GetFileAttributesA(kesh::kRunMarkerName);
        const bool runGone = marker != INVALID_FILE_ATTRIBUTES && (marker & FILE_ATTRIBUTE_DIRECTORY) == 0;
        SweepFolder(runGone ? 0 : 1);
        // Back by the noted path: ".." would lead wherever the folder was
        // moved to meanwhile.
        SetCurrentDirectoryA(noted);
        folder.Close();
        RemoveDirectoryA(g_szWorkFolderName);  // only when empty
    }
}
