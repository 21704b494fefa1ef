// Which files below a --media folder go into the pack. The files that a
// file manager or version control leaves in a folder (Thumbs.db,
// desktop.ini, .DS_Store, a .git folder) never do: a player has no use for
// them, and a .git folder can hold the game's whole history. Nor do the
// files an --exclude pattern names. Each rule counts the files it left out,
// so that build can say so.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kesh::keshpack {

// A pattern as --exclude takes it, against a text: "*" is any run of
// characters but "/", "**" any run at all ("**/" also none), "?" one
// character but "/"; "\" in the pattern stands for "/". Letters match in
// either case, as Windows names do.
bool GlobMatches(const std::string& pattern, const std::string& text);

struct LeftOutFiles {
    std::string rule;  // the system file's name, or "--exclude PATTERN"
    bool systemFile = false;
    size_t files = 0;
};

class MediaFilter {
public:
    explicit MediaFilter(const std::vector<std::string>& excludes);

    // relative: the file's path below its media folder, "/" between names.
    // False when a rule leaves it out, which that rule counts.
    bool Keep(const std::string& relative);

    // Every rule in the order above, counted over all media folders.
    const std::vector<LeftOutFiles>& Rules() const { return m_rules; }

private:
    std::vector<LeftOutFiles> m_rules;    // the system files, .git, then each --exclude
    std::vector<std::string> m_patterns;  // each --exclude as given
};

// "left out 3 system files (Thumbs.db, .git); --exclude left out 2 files",
// or empty when no rule left a file out.
std::string LeftOutSummary(const std::vector<LeftOutFiles>& rules);

}  // namespace kesh::keshpack
