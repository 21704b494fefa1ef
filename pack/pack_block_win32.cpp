// CPackEntry, and the file and path operations that every pack operation
// shares. Each operation that changes the current folder restores it.
#include <cstring>
#include <utility>

#include "common/current_folder_win32.h"
#include "pack/pack_block.h"
#include "pack/pack_files_win32.h"
#include "pack/pack_paths.h"

namespace kesh::pack {

bool ReadWholeFile(HANDLE file, UniqueGlobalMemory& block, DWORD& size) {
    block.reset();
    size = 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0) return false;
    if (low == 0) return true;
    UniqueGlobalMemory bytes(GlobalAlloc(GMEM_FIXED, low));
    if (!bytes) return false;
    DWORD read = 0;
    if (!ReadFile(file, bytes.get(), low, &read, nullptr) || read != low) return false;
    block = std::move(bytes);
    size = low;
    return true;
}

bool JoinPath(char* out, const char* folder, const char* name) {
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    if (folderLength + 1 + nameLength >= MAX_PATH) return false;
    std::memcpy(out, folder, folderLength);
    out[folderLength] = '\\';
    std::memcpy(out + folderLength + 1, name, nameLength + 1);
    return true;
}

}  // namespace kesh::pack

void CPackEntry::Init() {
    m_pNext = nullptr;
    m_pPrev = nullptr;
    m_szName[0] = '\0';
    m_pData = nullptr;
    m_dwSize = 0;
}

void CPackEntry::Append(CPackEntry* node) {
    CPackEntry* last = this;
    while (last->m_pNext != nullptr) last = last->m_pNext;
    last->m_pNext = node;
    node->m_pPrev = last;
}

void CPackBlock::Init() {
    m_pPackData = nullptr;
    m_dwPackSize = 0;
    m_pFirstEntry = nullptr;
}

void CPackBlock::FreePackData() {
    if (m_pPackData != nullptr) GlobalFree(m_pPackData);
    m_pPackData = nullptr;
}

bool CPackBlock::FileExists(const char* path) { return static_cast<bool>(kesh::OpenForReading(path)); }

bool CPackBlock::FolderExists(const char* path) {
    kesh::CurrentFolderKeeper keeper;
    return SetCurrentDirectoryA(path) != FALSE;
}

void CPackBlock::CutToFolder(char* path) { kesh::pack::CutPathToFolder(path); }

void CPackBlock::CutToFileName(char* path) { kesh::pack::CutPathToFileName(path); }

void CPackBlock::MakeFolders(const char* path) {
    kesh::CurrentFolderKeeper keeper;
    char segment[MAX_PATH];
    size_t used = 0;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p != '\\') {
            // A segment longer than a path can hold names no folder.
            if (used + 1 >= sizeof(segment)) return;
            segment[used++] = *p;
            continue;
        }
        if (used == 0) continue;  // a leading or doubled backslash
        segment[used] = '\0';
        used = 0;
        if (!SetCurrentDirectoryA(segment)) {
            CreateDirectoryA(segment, nullptr);  // its result is told by the change below
            // Going on from the wrong folder would make the deeper levels
            // somewhere else: stop at the first level that cannot be entered.
            if (!SetCurrentDirectoryA(segment)) return;
        }
    }
}

void CPackBlock::DeleteFileRetry(const char* path) {
    if (DeleteFileA(path)) return;
    WIN32_FIND_DATAA found;
    {
        // Looking the file up; the search is closed again before the second try.
        kesh::UniqueFindHandle search(FindFirstFileA(path, &found));
    }
    DeleteFileA(path);
}

bool CPackBlock::SaveFile(const char* path, const BYTE* data, DWORD size) {
    char folder[MAX_PATH];
    lstrcpynA(folder, path, MAX_PATH);
    CutToFolder(folder);
    MakeFolders(folder);
    DeleteFileRetry(path);
    kesh::UniqueFile file(
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    WriteFile(file.get(), data, size, &written, nullptr);
    // A file that survived the delete may be longer than the new data.
    SetEndOfFile(file.get());
    return true;
}
