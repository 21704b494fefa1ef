/*
 * Checks that CutPathToFolder and CutPathToFileName cut a path in place in a char buffer: the
 * folder keeps its trailing separator with each '/' turned into '\\', and the file name is
 * whatever follows the last separator. It also checks that a path filling a 260-byte buffer stays
 * inside it.
 */
#include "pack/pack_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kesh::pack {
namespace {

struct PathCase {
    std::string in;
    std::string folder;    // after CutPathToFolder
    std::string fileName;  // after CutPathToFileName
};

TEST(PackPaths, CutToFolderAndFileName) {
    // A path without a separator has an empty folder and is its own file name; a trailing
    // separator leaves an empty file name.
    const std::vector<PathCase> cases = {
        {"", "", ""},
        {"a", "", "a"},
        {"\\", "", "\\"},
        {"c.txt", "", "c.txt"},
        {"a\\b\\c.txt", "a\\b\\", "c.txt"},
        {"a/b/c", "a\\b\\", "c"},
        {"C:\\Games\\game.exe", "C:\\Games\\", "game.exe"},
        {"media\\sounds\\a.wav", "media\\sounds\\", "a.wav"},
        {"dir\\", "dir\\", ""},
        // Index 0 is never looked at: a leading separator is kept and not turned.
        {"\\x.txt", "", "\\x.txt"},
        {"/x", "", "/x"},
        {"/a/b", "/a\\", "b"},
    };
    for (const PathCase& c : cases) {
        char folder[260];
        char file[260];
        std::strcpy(folder, c.in.c_str());
        std::strcpy(file, c.in.c_str());
        CutPathToFolder(folder);
        CutPathToFileName(file);
        EXPECT_EQ(std::string(folder), c.folder) << c.in;
        EXPECT_EQ(std::string(file), c.fileName) << c.in;
    }
}

// 259 characters and the NUL fill the buffer; with '/' at index 100 the file name is the 259 - 101
// = 158 characters after it.
TEST(PackPaths, LongestPathStaysInItsBuffer) {
    char path[260];
    std::memset(path, 'a', 259);
    path[259] = '\0';
    path[100] = '/';
    CutPathToFileName(path);
    EXPECT_EQ(std::strlen(path), 158u);
    std::memset(path, 'b', 259);
    path[259] = '\0';
    // A separator in the last position keeps all 259 characters as the folder.
    path[258] = '\\';
    CutPathToFolder(path);
    EXPECT_EQ(std::strlen(path), 259u);
}

}  // namespace
}  // namespace kesh::pack
