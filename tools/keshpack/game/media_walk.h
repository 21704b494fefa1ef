// The files below a --media folder, as the pack takes them. Links are
// followed: a linked file or folder goes in as if it lay where the link does
// (a folder of sounds that several games share, say). What cannot go in is
// named, never skipped without a word: a link that leads nowhere, a link back
// to a folder that holds it or links that lead to each other (followed, the
// walk would never end), and anything that is neither a file nor a folder
// (a pipe, a device).
#pragma once

#include <string>
#include <vector>

namespace kesh::keshpack {

struct MediaItem {
    // Loop: a folder that holds it, reached again. Circle: links that lead
    // to each other and never to a file or folder.
    enum class Kind { File, DanglingLink, Loop, Circle, NotAFile };
    Kind kind = Kind::File;
    std::string path;      // as reached through the folder (UTF-8)
    std::string relative;  // below the folder, "/" between names
    std::string target;    // where a link leads, as written in it; empty when not a link
};

// Every item below folder, sorted by relative path. Throws FileError when a
// folder below it cannot be read.
std::vector<MediaItem> WalkMediaFolder(const std::string& folder);

}  // namespace kesh::keshpack
