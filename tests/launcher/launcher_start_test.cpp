// The real launcher.exe, started from a Windows parent with a TEMP of the
// test's choosing. Built without a pack, it makes its work folder and ends
// with exit code 1 at extraction, leaving the empty folder behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testkit/build_paths_win32.h"
#include "testkit/folder_tree.h"
#include "testkit/launch_process_win32.h"
#include "testkit/scratch_folder.h"

namespace {

using kesh::testkit::LaunchAndWait;
using kesh::testkit::LauncherPath;
using kesh::testkit::LaunchOptions;
using kesh::testkit::ThisProgramFolder;

std::set<std::string> Entries(const std::string& folder) {
    const std::vector<std::string> names = kesh::testkit::FolderEntries(folder);
    return std::set<std::string>(names.begin(), names.end());
}

bool IsEmptyFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           Entries(path).empty();
}

TEST(LauncherStart, WithoutAPackMakesItsWorkFolderInTheGivenTempAndExitsWithOne) {
    const kesh::testkit::ScratchFolder scratch("launcher_start");
    const std::string& temp = scratch.Path();

    LaunchOptions options;
    options.program = LauncherPath();
    options.temp = temp;
    options.currentFolder = ThisProgramFolder();

    auto first = LaunchAndWait(options);
    ASSERT_TRUE(first.started) << options.program;
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(1u, first.exitCode);
    EXPECT_EQ(std::set<std::string>{"keshdata"}, Entries(temp));
    EXPECT_TRUE(IsEmptyFolder(temp + "\\keshdata"));

    auto second = LaunchAndWait(options);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(1u, second.exitCode);
    EXPECT_EQ((std::set<std::string>{"keshdata", "keshdata2"}), Entries(temp));
    EXPECT_TRUE(IsEmptyFolder(temp + "\\keshdata2"));
}

TEST(LauncherStart, StartFolderEqualToTempUsesTheWindowsFolderTemp) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string windowsTemp = std::string(windows) + "\\temp";
    CreateDirectoryA(windowsTemp.c_str(), nullptr);
    const auto before = Entries(windowsTemp);

    LaunchOptions options;
    options.program = LauncherPath();
    options.temp = "C:\\";
    options.currentFolder = "C:\\";
    auto run = LaunchAndWait(options);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);

    std::set<std::string> added;
    for (const auto& name : Entries(windowsTemp))
        if (!before.count(name)) added.insert(name);
    ASSERT_EQ(1u, added.size());
    const std::string made = *added.begin();
    EXPECT_EQ(0u, made.rfind("keshdata", 0)) << made;
    EXPECT_TRUE(IsEmptyFolder(windowsTemp + "\\" + made));
    RemoveDirectoryA((windowsTemp + "\\" + made).c_str());
    // Nothing was made in C:\ itself.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(("C:\\" + made).c_str()));
}

}  // namespace
