/*
 * Keeps one find handle and a global record for a search of the current folder. BeginFolderSearch
 * opens the search and takes the first entry, and NextFolderSearchEntry takes the next one. Each
 * sets g_nFolderSearchStatus to 0 with a fresh record, or to -1 when there is no handle or no
 * further entry.
 */
#include "launcher/folder_search_win32.h"

#include <cstring>

#include "common/unique_any_win32.h"
#include "launcher/work_folder_names.h"

int g_nFolderSearchStatus = -1;
FolderSearchRecord g_FolderSearchRecord = {};

namespace {

kesh::UniqueFindHandle g_hFolderSearch;

void TakeRecord(const WIN32_FIND_DATAA& found) {
    g_FolderSearchRecord.attributes = found.dwFileAttributes;
    // The two 32-bit halves of FILETIME are joined into one 64-bit count before FileTimeToSeconds
    // converts it.
    const uint64_t fileTime =
        (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
    g_FolderSearchRecord.lastWriteSeconds = kesh::FileTimeToSeconds(fileTime);
    std::memcpy(g_FolderSearchRecord.name, found.cFileName, sizeof g_FolderSearchRecord.name);
    g_FolderSearchRecord.name[MAX_PATH - 1] = '\0';
}

}  // namespace

void BeginFolderSearch() {
    // Closing first means a second Begin never keeps the earlier handle open.
    EndFolderSearch();
    WIN32_FIND_DATAA found;
    g_hFolderSearch.reset(FindFirstFileA("*.*", &found));
    if (!g_hFolderSearch) {
        g_nFolderSearchStatus = -1;
        return;
    }
    TakeRecord(found);
    g_nFolderSearchStatus = 0;
}

void NextFolderSearchEntry() {
    WIN32_FIND_DATAA found;
    if (g_hFolderSearch && FindNextFileA(g_hFolderSearch.get(), &found)) {
        TakeRecord(found);
        g_nFolderSearchStatus = 0;
    } else {
        // On failure the record keeps the last entry, so callers must check the status before
        // reading it.
        g_nFolderSearchStatus = -1;
    }
}

void EndFolderSearch() { g_hFolderSearch.reset(); }

bool FolderSearchEntryIsFolder() { return (g_FolderSearchRecord.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
