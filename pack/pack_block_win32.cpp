// CPackEntry, and the file and path operations that every pack operation
// shares. Each operation that changes the current folder restores it.
#include <cstring>

#include "common/unique_any_win32.h"
#include "pack/entry_writer_win32.h"
#include "pack/pack_block.h"
#include "pack/pack_files_win32.h"
#include "pack/pack_paths.h"

namespace kesh::pack {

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
    m_dwDataOffset = 0;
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
    m_dwPackOffset = 0;
    m_dwPackEnd = 0;
    m_szPackFile[0] = '\0';
}

void CPackBlock::FreePackData() {
    if (m_pPackData != nullptr) GlobalFree(m_pPackData);
    m_pPackData = nullptr;
}

bool CPackBlock::FileExists(const char* path) {
    kesh::UniqueFile file(kesh::pack::OpenForReading(path));
    return static_cast<bool>(file);
}

bool CPackBlock::FolderExists(const char* path) {
    kesh::pack::CurrentFolderKeeper keeper;
    return SetCurrentDirectoryA(path) != FALSE;
}

void CPackBlock::CutToFolder(char* path) { kesh::pack::CutPathToFolder(path); }

void CPackBlock::CutToFileName(char* path) { kesh::pack::CutPathToFileName(path); }

void CPackBlock::MakeFolders(const char* path) {
    kesh::pack::CurrentFolderKeeper keeper;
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
    kesh::UniqueFindHandle search(FindFirstFileA(path, &found));
    search.reset();
    DeleteFileA(path);
}

bool CPackBlock::SaveFile(const char* path, const BYTE* data, DWORD size) {
    // Folders made, the file replaced with truncation and written whole; a
    // file that cannot be written whole is removed again.
    kesh::pack::EntryWriter writer;
    if (!writer.Begin(path) || !writer.Write(data, size)) return false;
    writer.End();
    return true;
}
