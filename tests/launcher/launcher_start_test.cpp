// The real launcher.exe, started from a Windows parent with a TEMP of the
// test's choosing. Built without a pack, it makes its work folder, finds no
// pack and says so in a box; while the box is open its work folder, holding
// nothing but the run's mark, shows where it was made. Closed, the run ends
// with exit code 1 and takes the folder back.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testkit/build_paths_win32.h"
#include "testkit/folder_tree.h"
#include "testkit/launch_process_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/scratch_folder.h"

namespace {

using kesh::testkit::LaunchDetached;
using kesh::testkit::LauncherPath;
using kesh::testkit::LaunchOptions;
using kesh::testkit::RunningProcess;
using kesh::testkit::ThisProgramFolder;

// A generous guard for a loaded, emulated machine, not a measure.
constexpr DWORD kWaitMs = 120000;

std::set<std::string> Entries(const std::string& folder) {
    const std::vector<std::string> names = kesh::testkit::FolderEntries(folder);
    return std::set<std::string>(names.begin(), names.end());
}

// A work folder with nothing extracted into it: only the mark by which the
// run says it is this launcher's.
bool HoldsOnlyItsMark(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           Entries(path) == std::set<std::string>{"_keshrun.id"};
}

// The message box that this process shows, once it is open; null when none
// came within the wait.
HWND WaitForBoxOf(const RunningProcess& running) {
    const DWORD id = GetProcessId(running.process.get());
    for (const DWORD start = GetTickCount(); GetTickCount() - start < kWaitMs; Sleep(50)) {
        for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", nullptr); box != nullptr;
             box = FindWindowExA(nullptr, box, "#32770", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(box, &owner);
            if (owner == id) return box;
        }
    }
    return nullptr;
}

// Closes the box with OK and waits for the process; its exit code, or
// STILL_ACTIVE when it did not end.
DWORD CloseAndWait(HWND box, const RunningProcess& running) {
    kesh::testkit::CloseMessageBox(box);
    WaitForSingleObject(running.process.get(), kWaitMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(running.process.get(), &code);
    return code;
}

TEST(LauncherStart, WithoutAPackMakesItsWorkFolderInTheGivenTempAndTakesItBack) {
    const kesh::testkit::ScratchFolder scratch("launcher_start");
    const std::string& temp = scratch.Path();

    LaunchOptions options;
    options.program = LauncherPath();
    options.temp = temp;
    options.currentFolder = ThisProgramFolder();

    const RunningProcess first = LaunchDetached(options);
    ASSERT_TRUE(first) << options.program;
    const HWND firstBox = WaitForBoxOf(first);
    ASSERT_NE(nullptr, firstBox);
    EXPECT_EQ(std::set<std::string>{"keshdata"}, Entries(temp));
    EXPECT_TRUE(HoldsOnlyItsMark(temp + "\\keshdata"));

    // A second run while the first holds its folder takes the next name.
    const RunningProcess second = LaunchDetached(options);
    ASSERT_TRUE(second);
    const HWND secondBox = WaitForBoxOf(second);
    ASSERT_NE(nullptr, secondBox);
    EXPECT_EQ((std::set<std::string>{"keshdata", "keshdata2"}), Entries(temp));
    EXPECT_TRUE(HoldsOnlyItsMark(temp + "\\keshdata2"));

    EXPECT_EQ(1u, CloseAndWait(secondBox, second));
    EXPECT_EQ(std::set<std::string>{"keshdata"}, Entries(temp));
    EXPECT_EQ(1u, CloseAndWait(firstBox, first));
    EXPECT_TRUE(Entries(temp).empty());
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
    const RunningProcess run = LaunchDetached(options);
    ASSERT_TRUE(run);
    const HWND box = WaitForBoxOf(run);
    ASSERT_NE(nullptr, box);

    std::set<std::string> added;
    for (const auto& name : Entries(windowsTemp))
        if (!before.count(name)) added.insert(name);
    const DWORD exitCode = CloseAndWait(box, run);
    ASSERT_EQ(1u, added.size());
    const std::string made = *added.begin();
    EXPECT_EQ(0u, made.rfind("keshdata", 0)) << made;
    // Nothing was made in C:\ itself.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(("C:\\" + made).c_str()));
    EXPECT_EQ(1u, exitCode);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((windowsTemp + "\\" + made).c_str())) << "taken back";
}

}  // namespace
