// Test kit: the folder chores of tests that work on real files in scratch
// folders.
#pragma once

#include <string>
#include <vector>

namespace kesh::testkit {

// The names in a folder, without "." and "..", in the order the platform
// lists them. Empty when the folder cannot be listed.
std::vector<std::string> FolderEntries(const std::string& folder);

// Deletes a file, or a folder with everything in it, read-only files
// included. A link (reparse point) is removed itself and never entered, so a
// link planted by a test cannot carry the deletion outside its scratch folder.
void RemoveTree(const std::string& path);

}  // namespace kesh::testkit
