#include "testkit/folder_tree_win32.h"

#include <windows.h>

namespace kesh::testkit {

namespace {

void RemoveLink(const std::string& path) {
    RemoveDirectoryA(path.c_str());
    DeleteFileA(path.c_str());
}

void RemoveFile(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// The search's own attributes tell a link from a folder without following it.
void RemoveContents(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = folder + "\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            RemoveLink(child);
        } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveContents(child);
            RemoveDirectoryA(child.c_str());
        } else {
            RemoveFile(child);
        }
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

}  // namespace

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

void RemoveTree(const std::string& given) {
    std::string path = given;
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    const DWORD attributes = GetFileAttributesA(path.c_str());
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

}  // namespace kesh::testkit
