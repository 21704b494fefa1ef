// Test kit: the folder chores of tests that work on real files in scratch
// folders. One interface, one implementation a platform: removal must never
// follow a link, and only the platform's own calls can promise that.
#pragma once

#include <string>
#include <vector>

namespace kesh::testkit {

// The names in a folder, without "." and "..", in the order the platform
// lists them. Empty when the folder cannot be listed.
std::vector<std::string> FolderEntries(const std::string& folder);

// Deletes a file, or a folder with everything in it, read-only files
// included. A link (reparse point, symbolic link) is removed itself and never
// entered, so a link planted by a test cannot carry the deletion outside its
// scratch folder.
void RemoveTree(const std::string& path);

// True when a file or folder of that name exists.
bool Exists(const std::string& path);

// The process's current folder, as the platform reports it (no trailing
// separator except at a drive's or the file system's root).
std::string CurrentFolder();

}  // namespace kesh::testkit
