// RemoveExtractedFiles and Release: take back what ExtractPack put into the
// work folder, then free the pack. Deletions are best effort throughout.
#include "common/current_folder_win32.h"
#include "common/work_folder_path_win32.h"
#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"

namespace {

constexpr unsigned kMaxFolderPasses = 20;

// Names that ExtractPack never wrote are never deleted either: a name that
// leaves the work folder would delete something outside it.
bool MayRemove(const CPackEntry& node) { return kesh::pack::IsSafeEntryName(node.m_szName); }

}  // namespace

bool CPackBlock::RemoveExtractedFiles() {
    kesh::CurrentFolderKeeper keeper;
    // Relative deletions anywhere but in the work folder would hit other files.
    if (g_szWorkFolderPath[0] == '\0' || !SetCurrentDirectoryA(g_szWorkFolderPath)) return true;

    unsigned count = 0;
    for (CPackEntry* node = m_pFirstEntry; node != nullptr; node = node->m_pNext) {
        if (MayRemove(*node)) DeleteFileRetry(node->m_szName);
        ++count;
    }
    DeleteFileRetry(kesh::pack::kCompressorName);
    DeleteFileRetry("debug.txt");

    // A folder empties only once the sub-folders of later entries are gone,
    // hence the repeated passes.
    const unsigned passes = count + 1 < kMaxFolderPasses ? count + 1 : kMaxFolderPasses;
    for (unsigned pass = 0; pass < passes; ++pass) {
        for (CPackEntry* node = m_pFirstEntry; node != nullptr; node = node->m_pNext) {
            if (!MayRemove(*node)) continue;
            char folder[MAX_PATH];
            lstrcpynA(folder, node->m_szName, MAX_PATH);
            CutToFolder(folder);
            if (folder[0] != '\0') RemoveDirectoryA(folder);  // only when empty
        }
    }
    return true;
}

void CPackBlock::Release() {
    char imagePath[MAX_PATH];
    // Without a work folder the path would name the root of the drive.
    if (g_szWorkFolderPath[0] != '\0' &&
        kesh::pack::JoinPath(imagePath, g_szWorkFolderPath, kesh::pack::kImageEntryName)) {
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
