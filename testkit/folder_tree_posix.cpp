/*
 * Implements the folder chores with std::filesystem, passing an error_code to every call so that
 * none of them throws.
 */
#include "testkit/folder_tree.h"

#include <filesystem>

namespace kesh::testkit {

namespace fs = std::filesystem;

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened sets error at once, leaving names empty; an error midway ends
    // the list with the names read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

// remove_all removes a symbolic link itself and never follows it.
void RemoveTree(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status makes a dangling link count as existing.
    return fs::exists(fs::symlink_status(path, ignored));
}

std::string CurrentFolder() {
    std::error_code ignored;
    return fs::current_path(ignored).string();
}

}  // namespace kesh::testkit
