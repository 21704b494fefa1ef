#include "testkit/standins/standin_snapshot_win32.h"

#include <windows.h>

#include <string>

#include "testkit/standins/standin_log_win32.h"
#include "testkit/standins/standin_names.h"

namespace kesh::standin {

namespace {

void CopyFolder(const std::string& from, const std::string& to) {
    // An existing target folder is fine; the copy goes ahead into it.
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CopyFolder(from + "\\" + name, to + "\\" + name);
        } else {
            // FALSE overwrites files already in the target.
            CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

void SnapshotOwnFolderOnce() {
    static bool done = false;
    if (done) return;
    // Marked done before the behaviour is read, so an unset SNAPSHOT is never looked at again.
    done = true;
    const std::string target = Behaviour(kSnapshotFolder);
    if (target.empty()) return;
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(OwnModule(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::string folder = path;
    // Keeps the path up to its last backslash, which is the folder of the module.
    folder.resize(folder.find_last_of('\\'));
    CopyFolder(folder, target);
    Log("Snapshot of %s", folder.c_str());
}

}  // namespace kesh::standin
