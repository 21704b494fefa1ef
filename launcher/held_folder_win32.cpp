#include "launcher/held_folder_win32.h"

#include <utility>

#include "launcher/native_folder_win32.h"

namespace kesh {

void (*g_pfnAfterFolderCheck)(const char* name) = nullptr;

namespace {

// DELETE, so that the folder can be removed through the open that decided
// on it, and so that the open itself is refused while someone holds the
// folder without delete sharing. Shares reading and writing, not deletion:
// on Windows, no one can rename or remove the folder while it is held.
constexpr ACCESS_MASK kRemovalAccess = DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD kRemovalSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

UniqueFile OpenFolderNoFollow(const char* name, ACCESS_MASK access) {
    return UniqueFile(CreateFileA(name, access | SYNCHRONIZE, kRemovalSharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool SameObject(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

HeldFolder HeldFolder::Checked(UniqueFile handle) {
    HeldFolder folder;
    folder.m_handle = std::move(handle);
    if (folder.m_handle && !GetFileInformationByHandle(folder.m_handle.get(), &folder.m_info)) folder.m_handle.reset();
    return folder;
}

HeldFolder HeldFolder::OpenForRemoval(const char* name, DWORD* refusal) {
    HeldFolder folder = Checked(OpenFolderNoFollow(name, kRemovalAccess));
    if (refusal != nullptr) *refusal = folder ? 0 : GetLastError();
    return folder;
}

HeldFolder HeldFolder::OpenForRemoval(const HeldFolder& parent, const wchar_t* name, size_t length) {
    UniqueFile opened;
    if (!parent || OpenInFolder(parent.Get(), name, length, kRemovalAccess, kRemovalSharing, 0, opened) != 0) {
        return HeldFolder();
    }
    return Checked(std::move(opened));
}

HeldFolder HeldFolder::Adopt(UniqueFile handle) { return Checked(std::move(handle)); }

bool HeldFolder::IsPlainFolder() const {
    return m_handle && (m_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsReparsePoint();
}

bool HeldFolder::IsReparsePoint() const {
    return m_handle && (m_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool HeldFolder::Enter(const char* name) const {
    if (!m_handle) return false;
    if (g_pfnAfterFolderCheck != nullptr) g_pfnAfterFolderCheck(name);
    char noted[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, noted);
    if (length == 0 || length >= MAX_PATH) return false;
    if (!SetCurrentDirectoryA(name)) return false;
    // The current folder now pins whatever the name led to; it must be the
    // folder that was checked. Asked for attributes alone, which any holder
    // allows.
    const UniqueFile entered(CreateFileA(".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (entered && GetFileInformationByHandle(entered.get(), &info) && SameObject(info, m_info)) return true;
    SetCurrentDirectoryA(noted);
    return false;
}

bool HeldFolder::RemoveOnClose() const { return m_handle && DeleteWhenClosed(m_handle.get()) == 0; }

}  // namespace kesh
