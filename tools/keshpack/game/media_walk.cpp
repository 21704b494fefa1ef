#include "tools/keshpack/game/media_walk.h"

#include <algorithm>
#include <filesystem>

#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

std::string LinkTarget(const fs::path& path) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.u8string();
}

class Walk {
public:
    explicit Walk(std::vector<MediaItem>& items) : m_items(items) {}

    // folders: the folder being read and every folder above it, up to the
    // --media folder, by which a loop is known.
    void Folder(const fs::path& folder, const std::string& relative, std::vector<fs::path>& folders) {
        std::error_code error;
        fs::directory_iterator it(folder, error), end;
        for (; !error && it != end; it.increment(error)) Entry(*it, relative, folders);
        if (error) throw FileError("cannot read the folder " + Quote(folder.u8string()) + ": " + error.message());
    }

private:
    void Entry(const fs::directory_entry& entry, const std::string& folderRelative, std::vector<fs::path>& folders) {
        const fs::path& path = entry.path();
        MediaItem item;
        item.path = path.u8string();
        item.relative = (folderRelative.empty() ? "" : folderRelative + "/") + path.filename().u8string();
        std::error_code error;
        if (fs::is_symlink(entry.symlink_status(error))) item.target = LinkTarget(path);
        const fs::file_status status = fs::status(path, error);
        if (error) {
            // A link that leads nowhere, or links that lead to each other
            // (ELOOP). Anything else is a folder that cannot be read, which
            // the game maker must hear of.
            if (error == std::errc::no_such_file_or_directory) {
                item.kind = MediaItem::Kind::DanglingLink;
            } else if (error == std::errc::too_many_symbolic_link_levels) {
                item.kind = MediaItem::Kind::Circle;
            } else {
                throw FileError("cannot read " + Quote(item.path) + ": " + error.message());
            }
            m_items.push_back(std::move(item));
            return;
        }
        if (fs::is_regular_file(status)) {
            m_items.push_back(std::move(item));
            return;
        }
        if (!fs::is_directory(status)) {
            item.kind = MediaItem::Kind::NotAFile;
            m_items.push_back(std::move(item));
            return;
        }
        for (const fs::path& above : folders) {
            if (fs::equivalent(path, above, error)) {
                item.kind = MediaItem::Kind::Loop;
                m_items.push_back(std::move(item));
                return;
            }
        }
        folders.push_back(path);
        Folder(path, item.relative, folders);
        folders.pop_back();
    }

    std::vector<MediaItem>& m_items;
};

}  // namespace

std::vector<MediaItem> WalkMediaFolder(const std::string& folder) {
    std::vector<MediaItem> items;
    const fs::path root = fs::u8path(folder);
    std::vector<fs::path> folders = {root};
    Walk(items).Folder(root, "", folders);
    // Name by name, as paths compare: the order of the pack's media entries
    // is the same on every system.
    std::sort(items.begin(), items.end(),
              [](const MediaItem& a, const MediaItem& b) { return fs::u8path(a.relative) < fs::u8path(b.relative); });
    return items;
}

}  // namespace kesh::keshpack
