// The folders that extracting a list of entries creates below the work
// folder, in the order in which they can be removed: every folder after all
// the folders inside it. Portable: takes names, returns names.
#pragma once

#include <string>
#include <vector>

namespace kesh::pack {

// Every folder part of every name ("a\b\c.bin" gives "a\b" and "a"), once
// each, deepest first; "/" counts as "\" and empty parts (a doubled or
// leading separator) are skipped, as the file system skips them. The last
// part of a name is its file and never counts as a folder.
std::vector<std::string> FoldersDeepestFirst(const std::vector<std::string>& names);

}  // namespace kesh::pack
