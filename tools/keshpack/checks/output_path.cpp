/*
 * Checks an output path before build writes to it. A path that names a folder, or whose parent is
 * missing or is a file, gets a message quoting a corrected -o. A bare file name with no folder
 * part passes without any file-system check. FolderNotWritableText phrases the failure when the
 * folder refuses the write.
 */
#include "tools/keshpack/checks/output_path.h"

#include <filesystem>

#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

bool EndsInSeparator(const std::string& path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

std::string PreferredSeparator() { return fs::path("/").make_preferred().u8string(); }

// The folder as typed, for messages: "." when none was typed.
std::string FolderOf(const std::string& output) {
    const std::string folder = fs::u8path(output).parent_path().u8string();
    return folder.empty() ? "." : folder;
}

}  // namespace

std::string OutputPathFault(const std::string& output, const std::string& example) {
    if (output.empty()) return "the output is empty: give the game's file name, as -o " + example;
    const fs::path path = fs::u8path(output);
    const std::string name = path.filename().u8string();
    std::error_code error;
    // A trailing separator, a last part of "." or "..", or an existing folder each mean a folder
    // was typed. The error_code form of is_directory yields false rather than throwing when the
    // query fails.
    if (EndsInSeparator(output) || name == "." || name == ".." || fs::is_directory(path, error)) {
        // The game maker's own way of writing folders: the separator typed
        // last, else the system's.
        const size_t last = output.find_last_of("/\\");
        // "out\" gives "out\MyGame.exe", and "build/out" gives "build/out/MyGame.exe". A plain
        // "out" that is an existing folder takes the system's separator.
        const std::string separator = EndsInSeparator(output)     ? ""
                                      : last != std::string::npos ? output.substr(last, 1)
                                                                  : PreferredSeparator();
        return "the output " + Quote(output) + " is a folder: give the game's file name in it, as -o " +
               Quote(output + separator + example);
    }
    const fs::path parent = path.parent_path();
    if (parent.empty()) return "";
    const fs::file_status status = fs::status(parent, error);
    if (status.type() == fs::file_type::not_found) {
        return "the folder " + Quote(FolderOf(output)) + " does not exist, so the game cannot be written to " +
               Quote(output) + ": make the folder first (mkdir " + Quote(FolderOf(output)) +
               "), or give -o a path in a folder that exists";
    }
    // When status fails for any reason other than not_found, error is set and the path is let
    // through here.
    if (!error && status.type() != fs::file_type::directory) {
        return Quote(FolderOf(output)) + " is a file, not a folder, so the game cannot be written to " + Quote(output) +
               ": give -o a path in a folder";
    }
    return "";
}

std::string FolderNotWritableText(const std::string& output, const std::string& reason) {
    return "cannot write the game into the folder " + Quote(FolderOf(output)) + ": " + reason +
           "; give -o a path in a folder you may write to, or make this one writable";
}

}  // namespace kesh::keshpack
