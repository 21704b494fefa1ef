// The stale-folder walk against a game that starts while it walks. The walk
// runs here, in this process (the launcher's own code, driven through its
// test seam between a folder's check and the work inside it); the game that
// starts is the real launcher.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/held_folder_win32.h"
#include "launcher/work_folder_names.h"
#include "launcher/work_folder_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/standins/standin_names.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> FilesBelow(const std::string& folder, const std::string& prefix = "") {
    std::vector<std::string> files;
    for (const std::string& name : FolderEntries(folder)) {
        if (IsFolder(folder + "\\" + name)) {
            for (const std::string& inner : FilesBelow(folder + "\\" + name, prefix + name + "\\"))
                files.push_back(inner);
        } else {
            files.push_back(prefix + name);
        }
    }
    return files;
}

// The work folder in temp that holds the waiting game's notes; "" when none does.
std::string WaitingGamesFolder(const std::string& temp) {
    for (int number = 1; number <= 5; ++number) {
        char name[32];
        FormatWorkFolderName(number, name, sizeof name);
        if (Exists(temp + "\\" + name + "\\notes.txt")) return temp + "\\" + name;
    }
    return "";
}

// What the seam does, once, at the stale folder: takes it away (as far as
// it can) and starts the new game, which makes its work folder, extracts
// and waits in its box.
struct Swap {
    std::string temp;
    std::string waiting;  // the new game's executable
    std::string log;
    testkit::RunningProcess game;
    HWND box = nullptr;
    std::vector<std::string> gameFiles;  // what the new game had extracted when the walk went on
    bool made = false;
};
Swap* g_pSwap = nullptr;

HWND WaitForBox(const char* caption) {
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 120000; Sleep(50)) {
        if (HWND box = testkit::FindMessageBox(caption)) return box;
    }
    return nullptr;
}

void SwapForANewGame(const char* name) {
    if (g_pSwap == nullptr || g_pSwap->made || lstrcmpiA(name, kWorkFolderBase) != 0) return;
    g_pSwap->made = true;
    // Best effort: a folder the walk holds cannot be removed, only emptied.
    RemoveTree(g_pSwap->temp + "\\" + kWorkFolderBase);
    testkit::LaunchOptions options;
    options.program = g_pSwap->waiting;
    options.temp = g_pSwap->temp;
    options.currentFolder = g_pSwap->temp;
    options.extraEnvironment[standin::kLogVariable] = g_pSwap->log;
    g_pSwap->game = testkit::LaunchDetached(options);
    g_pSwap->box = WaitForBox("Error");
    const std::string folder = WaitingGamesFolder(g_pSwap->temp);
    if (!folder.empty()) g_pSwap->gameFiles = FilesBelow(folder);
}

int64_t NowSeconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeToSeconds((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// A run killed long ago left its marked folder; the walk has decided to
// sweep it whole. At that moment the folder is taken away and a new game
// makes, holds and marks a work folder of the same name (or, if the name
// is still taken, the next one) and extracts into it. Whatever the walk
// then sweeps, the new game's files stay.
TEST(EndToEndStaleWalk, AFolderSwappedForANewGamesAtTheWorstMomentKeepsTheNewGamesFiles) {
    Scratch s("stale_walk_race");
    const std::string stale = s.temp + "\\" + kWorkFolderBase;
    ASSERT_TRUE(CreateDirectoryA(stale.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(stale + "\\" + kRunMarkerName, {'x'}));
    ASSERT_TRUE(WriteBytes(stale + "\\old.dll", {'o', 'l', 'd'}));
    Swap swap;
    swap.temp = s.temp;
    swap.waiting = s.game + "\\waiting.exe";
    swap.log = s.log;
    ASSERT_TRUE(WriteGame(swap.waiting, WaitingGame()));

    const std::string home = testkit::CurrentFolder();
    g_llReferenceDay = DayNumber(NowSeconds());
    ASSERT_TRUE(SetCurrentDirectoryA(s.temp.c_str()));
    g_pSwap = &swap;
    g_pfnAfterFolderCheck = SwapForANewGame;
    RemoveStaleWorkFolders();
    g_pfnAfterFolderCheck = nullptr;
    g_pSwap = nullptr;
    SetCurrentDirectoryA(home.c_str());

    ASSERT_TRUE(swap.made) << "the seam must have been reached for the case to mean anything";
    ASSERT_TRUE(swap.game);
    ASSERT_NE(nullptr, swap.box) << "the new game started and waits";
    ASSERT_FALSE(swap.gameFiles.empty());
    const std::string folder = WaitingGamesFolder(s.temp);
    ASSERT_FALSE(folder.empty()) << "the new game's folder is gone";
    EXPECT_EQ(swap.gameFiles, FilesBelow(folder)) << "every file of the new game stays";
    EXPECT_FALSE(Exists(stale + "\\old.dll")) << "the stale folder's own file went";

    EXPECT_EQ(0u, CloseBoxAndWait(swap.box, swap.game));
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the new game ends as always";
}

}  // namespace
