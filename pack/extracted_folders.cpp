/*
 * Walks each entry name one character at a time, building the folder prefixes it passes through,
 * and records each new prefix once with its depth. A stable sort by depth, deepest first, then
 * puts every folder ahead of the folders that hold it.
 */
#include "pack/extracted_folders.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kesh::pack {

std::vector<std::string> FoldersDeepestFirst(const std::vector<std::string>& names) {
    std::set<std::string> seen;
    std::vector<std::pair<size_t, std::string>> byDepth;
    for (const std::string& name : names) {
        std::string folder;
        std::string part;
        size_t depth = 0;
        for (const char c : name) {
            if (c != '\\' && c != '/') {
                part += c;
                continue;
            }
            if (part.empty()) continue;
            folder += folder.empty() ? part : "\\" + part;
            part.clear();
            ++depth;
            // A folder met again in a later name keeps the depth and place of its first sighting:
            // "a\b\x" then "a\c\y" give a\b, a\c, a.
            if (seen.insert(folder).second) byDepth.emplace_back(depth, folder);
        }
    }
    // Stable: folders of one depth keep the order of the entries.
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> folders;
    folders.reserve(byDepth.size());
    for (auto& entry : byDepth) folders.push_back(std::move(entry.second));
    return folders;
}

}  // namespace kesh::pack
