// ExportMedia: writes the pack's media entries into a new folder beside the
// executable, with a copy of the executable whose pack no longer holds them.
#include <cstring>

#include "common/current_folder_win32.h"
#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"

namespace {

constexpr size_t kMediaPrefixLength = sizeof(kesh::pack::kMediaPrefix) - 1;
constexpr int kFirstSuffix = 65;  // 'A'
constexpr int kLastSuffix = 254;

// Chooses the first free media folder name: the executable's name without its
// last 4 characters, then that name with one character of 65 .. 254 added.
// False when every candidate is taken.
bool ChooseMediaFolder(CPackBlock& pack, const char* exeName, char* folder) {
    char base[MAX_PATH];
    lstrcpynA(base, exeName, MAX_PATH);
    const size_t length = std::strlen(base);
    base[length > 4 ? length - 4 : 0] = '\0';
    const size_t baseLength = std::strlen(base);
    for (int suffix = kFirstSuffix - 1; suffix <= kLastSuffix; ++suffix) {
        lstrcpynA(folder, base, MAX_PATH);
        if (suffix >= kFirstSuffix) {
            if (baseLength + 1 >= MAX_PATH) return false;
            folder[baseLength] = static_cast<char>(suffix);
            folder[baseLength + 1] = '\0';
        }
        // An empty name would put the media at the root of the drive.
        const bool taken = folder[0] == '\0' || pack.FolderExists(folder) || pack.FileExists(folder);
        if (!taken) return true;
    }
    return false;
}

// Joins the media folder and a name, but only when the full path from the
// current folder stays within 259 characters, as every path here must.
bool JoinMediaPath(char* path, const char* folder, const char* name) {
    char current[MAX_PATH];
    const DWORD currentLength = GetCurrentDirectoryA(MAX_PATH, current);
    if (currentLength == 0 || currentLength >= MAX_PATH) return false;
    if (!kesh::pack::JoinPath(path, folder, name)) return false;
    return currentLength + 1 + std::strlen(path) < MAX_PATH;
}

void WriteMediaFiles(CPackBlock& pack, const char* folder) {
    for (CPackEntry* node = pack.m_pFirstEntry; node != nullptr; node = node->m_pNext) {
        // Names that would leave the media folder stay in the copy instead.
        if (!kesh::pack::IsExportableMediaName(node->m_szName)) continue;
        char path[MAX_PATH];
        if (!JoinMediaPath(path, folder, node->m_szName + kMediaPrefixLength)) continue;
        pack.SaveFile(path, node->m_pData, node->m_dwSize);  // best effort
    }
}

}  // namespace

bool CPackBlock::ExportMedia(const char* exeName) {
    char folder[MAX_PATH];
    {
        kesh::CurrentFolderKeeper keeper;
        if (!ChooseMediaFolder(*this, exeName, folder)) return false;
        CreateDirectoryA(folder, nullptr);  // a refused name shows in the writes
        WriteMediaFiles(*this, folder);
    }

    kesh::UniqueFile exe = kesh::OpenForReading(exeName);
    if (!exe) return false;
    FreePackData();  // the nodes' data are not used after this
    // Without the whole executable no sound copy can be made.
    kesh::UniqueGlobalMemory bytes;
    if (!kesh::pack::ReadWholeFile(exe.get(), bytes, m_dwPackSize)) {
        m_pPackData = nullptr;
        m_dwPackSize = 0;
        return false;
    }
    m_pPackData = static_cast<BYTE*>(bytes.release());
    m_dwPackSize = static_cast<DWORD>(kesh::pack::StripMediaEntries(m_pPackData, m_dwPackSize));

    char copyPath[MAX_PATH];
    if (JoinMediaPath(copyPath, folder, exeName)) SaveFile(copyPath, m_pPackData, m_dwPackSize);
    FreePackData();
    return true;
}
