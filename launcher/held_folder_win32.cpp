#include "launcher/held_folder_win32.h"

#include <utility>

namespace kesh {

void (*g_pfnAfterFolderCheck)(const char* name) = nullptr;

namespace {

// Shares reading and writing but not deletion: on Windows, no one can rename
// or remove the folder while it is held.
UniqueFile OpenFolderNoFollow(const char* name) {
    return UniqueFile(CreateFileA(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool SameObject(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

HeldFolder HeldFolder::Open(const char* name) {
    HeldFolder folder;
    folder.m_handle = OpenFolderNoFollow(name);
    if (folder.m_handle && !GetFileInformationByHandle(folder.m_handle.get(), &folder.m_info)) folder.m_handle.reset();
    return folder;
}

HeldFolder HeldFolder::Adopt(UniqueFile handle) {
    HeldFolder folder;
    folder.m_handle = std::move(handle);
    if (folder.m_handle && !GetFileInformationByHandle(folder.m_handle.get(), &folder.m_info)) folder.m_handle.reset();
    return folder;
}

bool HeldFolder::IsPlainFolder() const {
    return m_handle && (m_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (m_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool HeldFolder::Enter(const char* name) const {
    if (!m_handle) return false;
    if (g_pfnAfterFolderCheck != nullptr) g_pfnAfterFolderCheck(name);
    char noted[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, noted);
    if (length == 0 || length >= MAX_PATH) return false;
    if (!SetCurrentDirectoryA(name)) return false;
    // The current folder now pins whatever the name led to; it must be the
    // folder that was checked.
    const UniqueFile entered = OpenFolderNoFollow(".");
    BY_HANDLE_FILE_INFORMATION info = {};
    if (entered && GetFileInformationByHandle(entered.get(), &info) && SameObject(info, m_info)) return true;
    SetCurrentDirectoryA(noted);
    return false;
}

DWORD RemovalRefusal(const char* name) {
    // Asked for, not used: the handle goes at once. Without delete sharing
    // of its own, it could not coexist with the run's hold anyway.
    const UniqueFile probe(CreateFileA(name, DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return probe ? 0 : GetLastError();
}

}  // namespace kesh
