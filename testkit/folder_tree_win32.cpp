/*
 * Removes trees by listing them with FindFirstFileA and using each entry's own attributes to
 * decide whether to delete it as a link, a file or a folder. It descends only into plain folders
 * and ignores failures, leaving in place whatever could not be removed.
 */
#include "testkit/folder_tree.h"

#include <windows.h>

#include "common/unique_any_win32.h"

namespace kesh::testkit {

namespace {

void RemoveLink(const std::string& path) {
    // The link may point at a folder or at a file; the call that fits removes it, and the other
    // one fails.
    RemoveDirectoryA(path.c_str());
    DeleteFileA(path.c_str());
}

void RemoveFile(const std::string& path) {
    // Clearing the attributes first lets DeleteFileA remove read-only files.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// Calls visit with every entry of the folder but "." and "..".
template <typename Visit>
void ForEachEntry(const std::string& folder, Visit visit) {
    WIN32_FIND_DATAA found;
    const UniqueFindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
    // A folder that cannot be searched visits nothing.
    if (!search) return;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") visit(name, found.dwFileAttributes);
    } while (FindNextFileA(search.get(), &found));
}

// The search's own attributes tell a link from a folder without following it.
void RemoveContents(const std::string& folder) {
    ForEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        const std::string child = folder + "\\" + name;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            RemoveLink(child);
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveContents(child);
            // The folder is removed only after its contents, since RemoveDirectoryA removes empty
            // folders only.
            RemoveDirectoryA(child.c_str());
        } else {
            RemoveFile(child);
        }
    });
}

}  // namespace

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    ForEachEntry(folder, [&](const std::string& name, DWORD) { names.push_back(name); });
    return names;
}

void RemoveTree(const std::string& given) {
    std::string path = given;
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A path with no attributes (missing or unreadable) is left alone.
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveLink(path);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        RemoveFile(path);
    } else {
        RemoveContents(path);
        RemoveDirectoryA(path.c_str());
    }
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string CurrentFolder() {
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

}  // namespace kesh::testkit
