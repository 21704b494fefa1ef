// RemoveExtractedFiles and Release: take back what ExtractPack put into the
// work folder, then free the pack. Deletions are best effort throughout.
#include <string>
#include <vector>

#include "common/work_folder_path_win32.h"
#include "pack/extracted_folders.h"
#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"

namespace {

// Names that ExtractPack never wrote are never deleted either: a name that
// leaves the work folder would delete something outside it.
bool MayRemove(const CPackEntry& node) { return kesh::pack::IsSafeEntryName(node.m_szName); }

}  // namespace

bool CPackBlock::RemoveExtractedFiles() {
    kesh::pack::CurrentFolderKeeper keeper;
    // Relative deletions anywhere but in the work folder would hit other files.
    if (g_szWorkFolderPath[0] == '\0' || !SetCurrentDirectoryA(g_szWorkFolderPath)) return true;

    std::vector<std::string> names;
    for (CPackEntry* node = m_pFirstEntry; node != nullptr; node = node->m_pNext) {
        if (!MayRemove(*node)) continue;
        DeleteFileRetry(node->m_szName);
        names.emplace_back(node->m_szName);
    }
    DeleteFileRetry(kesh::pack::kCompressorName);
    DeleteFileRetry("debug.txt");

    // Every folder the entries needed, children before parents, once each: a
    // folder with no entry directly inside it goes too, so the work folder
    // ends empty and can be removed.
    for (const std::string& folder : kesh::pack::FoldersDeepestFirst(names)) {
        RemoveDirectoryA(folder.c_str());  // only when empty
    }
    return true;
}

void CPackBlock::Release() {
    char imagePath[MAX_PATH];
    // Without a work folder the path would name the root of the drive.
    if (g_szWorkFolderPath[0] != '\0' && kesh::pack::JoinPath(imagePath, g_szWorkFolderPath, "_virtual.dat")) {
        DeleteFileRetry(imagePath);
    }
    FreePackData();
    CPackEntry* node = m_pFirstEntry;
    while (node != nullptr) {
        CPackEntry* next = node->m_pNext;
        delete node;
        node = next;
    }
    m_pFirstEntry = nullptr;
}
