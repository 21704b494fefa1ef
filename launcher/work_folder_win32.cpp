#include "launcher/work_folder_win32.h"

#include <windows.h>

#include <utility>

#include "launcher/folder_search_win32.h"
#include "launcher/held_folder_win32.h"
#include "launcher/native_folder_win32.h"
#include "launcher/private_folder_win32.h"
#include "launcher/work_folder_names.h"
#include "pack/pack_files_win32.h"

char g_szWorkFolderName[260] = "";
int64_t g_llReferenceDay = 0;

namespace {

constexpr int kSweepBudget = 20;

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool EntryIsHandled(int mode, uint64_t lastWriteTime) {
    if (mode == 0) return true;
    if (mode == 1) return kesh::IsOldEntry(g_llReferenceDay, kesh::FileTimeToSeconds(lastWriteTime));
    return false;
}

// The seam of the tests, with a name of the listing.
void AfterFolderCheck(const kesh::FolderEntry& entry) {
    if (kesh::g_pfnAfterFolderCheck == nullptr) return;
    char name[MAX_PATH];
    const int length = WideCharToMultiByte(CP_ACP, 0, entry.name, static_cast<int>(entry.length), name, MAX_PATH - 1,
                                           nullptr, nullptr);
    name[length > 0 ? length : 0] = '\0';
    kesh::g_pfnAfterFolderCheck(name);
}

// Deletes a file of the held folder, or a link itself; best effort, as
// DeleteFile and RemoveDirectory are.
void DeleteEntry(const kesh::HeldFolder& folder, const kesh::FolderEntry& entry) {
    kesh::UniqueFile opened;
    if (kesh::OpenInFolder(folder.Get(), entry.name, entry.length, DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, opened) == 0) {
        kesh::DeleteWhenClosed(opened.get());
    }
}

void SweepHeldFolder(const kesh::HeldFolder& folder, int mode);

// A handled sub-folder of the held folder: removed if it is empty, else
// held in turn, emptied through its own handle and removed.
void SweepSubFolder(const kesh::HeldFolder& parent, const kesh::FolderEntry& entry, int mode) {
    if (IsReparsePoint(entry.attributes)) {
        // Entering a link would sweep whatever it points to: only the link
        // itself may go, and where that fails it stays.
        DeleteEntry(parent, entry);
        return;
    }
    const kesh::HeldFolder folder = kesh::HeldFolder::OpenForRemoval(parent, entry.name, entry.length);
    // Made a link since it was listed, or not ours to remove: left alone.
    if (!folder.IsPlainFolder() || folder.RemoveOnClose()) return;
    AfterFolderCheck(entry);
    SweepHeldFolder(folder, mode);
    folder.RemoveOnClose();  // best effort: only when empty
}

// The sweep of a held folder, through its handle alone.
void SweepHeldFolder(const kesh::HeldFolder& folder, int mode) {
    kesh::FolderListing listing(folder.Get());
    kesh::FolderEntry entry;
    int budget = kSweepBudget;
    // Each entry is met once: the listing goes on across deletions and
    // descents, so a tree that cannot be emptied costs one descent per folder.
    while (budget > 0 && listing.Next(entry)) {
        if (!EntryIsHandled(mode, entry.lastWriteTime)) continue;
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteEntry(folder, entry);
        } else {
            SweepSubFolder(folder, entry, mode);
            --budget;
        }
    }
}

// True when the held folder holds a file of that name.
bool HoldsFile(const kesh::HeldFolder& folder, const char* name) {
    wchar_t wide[MAX_PATH];
    const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH);
    kesh::UniqueFile file;
    return length > 1 &&
           kesh::OpenInFolder(folder.Get(), wide, static_cast<size_t>(length - 1), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kesh::kOpenFileOnly, file) == 0;
}

// True when the held folder holds nothing but the run's mark; false too
// when it cannot be listed.
bool HoldsOnlyTheMark(const kesh::HeldFolder& folder) {
    kesh::FolderListing listing(folder.Get());
    kesh::FolderEntry entry;
    while (listing.Next(entry)) {
        if (!kesh::SameAsciiName(entry.name, entry.length, kesh::kRunMarkerName)) return false;
    }
    return !listing.Failed();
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

// What the stale walk may sweep under a work folder's name: a folder that
// this user may remove, reached without a link. Who owns it does not count
// (an elevated run's folder belongs to the Administrators, and a drive
// without access lists has no owners); what the system lets this user do
// does, and other users' folders stay closed by their access lists. A
// folder that a running launcher holds is never touched, whatever the age
// of its files. The open for removal decides, and holds the folder it
// decided on. 1: sweep it; 0: pass over it; -1: the name holds no folder,
// as if it were missing.
int StaleFolderVerdict(const char* name, kesh::HeldFolder& folder) {
    DWORD refusal = 0;
    folder = kesh::HeldFolder::OpenForRemoval(name, &refusal);
    if (folder) {
        if (folder.IsPlainFolder()) return 1;
        // A link is passed over; anything else (a file) is no folder at all.
        return folder.IsReparsePoint() ? 0 : -1;
    }
    if (refusal == ERROR_FILE_NOT_FOUND || refusal == ERROR_PATH_NOT_FOUND) return -1;
    // Held, or closed to this user: passed over when it is a folder.
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : -1;
}

}  // namespace

bool MakeWorkFolder(DWORD* failure) {
    const kesh::WorkFolderProbe probe{EnterAndLeave, CreateFolder};
    const kesh::WorkFolderChoice choice =
        kesh::ChooseWorkFolderName(probe, g_szWorkFolderName, sizeof g_szWorkFolderName,
                                   kesh::LastWorkFolderNumber(kesh::g_bWorkFolderInSharedTemp));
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
    // A folder that will outlive the run (a loaded library cannot be
    // deleted until the process ends) keeps its mark: the next start then
    // removes it whole at once. An emptied one loses it while still held,
    // so that its removal by name can succeed.
    char marker[MAX_PATH];
    if (g_WorkFolderHold && HoldsOnlyTheMark(g_WorkFolderHold) &&
        kesh::pack::JoinPath(marker, g_szWorkFolderPath, kesh::kRunMarkerName)) {
        DeleteFileA(marker);
    }
    g_WorkFolderHold.Close();
}

void SweepFolder(int mode) {
    // The current folder, held for the sweep; it is not removed, so it is
    // opened as any process may open it.
    const kesh::HeldFolder folder = kesh::HeldFolder::Adopt(
        kesh::UniqueFile(CreateFileA(".", FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (folder) SweepHeldFolder(folder, mode);
}

void RemoveStaleWorkFolders() {
    const int last = kesh::LastWorkFolderNumber(kesh::g_bWorkFolderInSharedTemp);
    for (int number = 1; number <= last; ++number) {
        kesh::FormatWorkFolderName(number, g_szWorkFolderName, sizeof g_szWorkFolderName);
        kesh::HeldFolder folder;
        const int verdict = StaleFolderVerdict(g_szWorkFolderName, folder);
        if (verdict == 0) continue;  // never swept through, yet it does not end the walk
        if (verdict < 0) {
            if (number == 1) continue;  // a missing "keshdata" does not end the walk
            break;
        }
        if (kesh::g_pfnAfterFolderCheck != nullptr) kesh::g_pfnAfterFolderCheck(g_szWorkFolderName);
        // A folder that this launcher marked and nobody holds is a run's that
        // was killed or crashed: nothing in it is in use, whatever its age.
        SweepHeldFolder(folder, HoldsFile(folder, kesh::kRunMarkerName) ? 0 : 1);
        folder.RemoveOnClose();  // only when empty
    }
}
