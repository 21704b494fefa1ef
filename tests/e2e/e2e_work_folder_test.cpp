// The work folder among other games' in one TEMP: a running game's folder,
// even while it is new and empty, survives another game's clean-up; a stale
// folder goes when the player may remove it, whoever owns it; a TEMP too long
// for the work folder's names is named in a box.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/message_box_watcher_win32.h"
#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using testkit::ProgramBuilder;

std::vector<pack::FileEntry> PrintingGame() {
    ProgramBuilder b;
    b.Display(1, 320, 200, 32).Title("Folder");
    b.AddLibrary(1, "orvelcore.dll");
    const uint32_t print = b.AddFunction(1, standin::kPrintExport);
    const uint32_t text = b.AddString("ran");
    b.Statement(1);
    b.Code().PushString(text);
    b.CallAndCheck(print, 1);
    return {{"_virtual.dat", b.Write()}, FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
}

// Waits for a box with the caption to open; null when none came. A guard
// for a loaded machine, not a measure.
HWND WaitForBox(const char* caption) {
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 120000; Sleep(50)) {
        if (HWND box = testkit::FindMessageBox(caption)) return box;
    }
    return nullptr;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A game whose pack is missing says so in a box and waits there, its work
// folder made and still empty: the moment between a folder's creation and
// its first file, held open. Another game then starts and ends in the same
// TEMP, and its clean-up walks that folder.
TEST(EndToEndWorkFolder, ANewEmptyFolderOfARunningGameSurvivesAnotherGamesCleanUp) {
    Scratch s("held_empty");
    const std::string waiting = s.game + "\\waiting.exe";
    ASSERT_TRUE(WriteBytes(waiting, ReadBytes(LauncherPath())));
    const testkit::RunningProcess first = testkit::LaunchDetached(GameOptions(s, waiting));
    ASSERT_TRUE(first);
    const HWND box = WaitForBox("Error");
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(IsFolder(s.temp + "\\keshdata"));
    ASSERT_TRUE(FolderEntries(s.temp + "\\keshdata").empty());

    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    const auto second = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='ran'")) << "the second game ran in keshdata2";
    EXPECT_EQ(std::vector<std::string>{"keshdata"}, FolderEntries(s.temp)) << "the waiting game's folder stays";

    testkit::CloseMessageBox(box);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.process.get(), 120000));
    DWORD code = 0;
    GetExitCodeProcess(first.process.get(), &code);
    EXPECT_EQ(1u, code);
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the waiting game takes its folder back";
}

// An elevated run's folder belongs to the Administrators, and a drive
// without access lists has no owners: what counts is that the player may
// remove the folder. Under Wine a folder of another Linux user shows as owned
// by another SID (anonymous logon), and the test runs as root, who may remove it.
TEST(EndToEndWorkFolder, AStaleFolderOwnedByAnotherSidThatThePlayerMayRemoveIsSwept) {
    Scratch s("other_owner");
    const std::string stale = s.temp + "\\keshdata";
    ASSERT_TRUE(CreateDirectoryA(stale.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(stale + "\\old.dll", {'x'}));
    ASSERT_TRUE(SetLastWriteDaysAgo(stale + "\\old.dll", 5));
    std::string printed;
    ASSERT_TRUE(RunHostShell(s.root, "chown 4242 '" + HostPath(stale) + "'", &printed)) << printed;

    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='ran'"));
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the stale folder and this run's own are gone";
}

// The work folder's path and the names the run appends to it must fit 259
// characters: a TEMP of 239 characters (240 with the separator the system
// adds) leaves room for the folder but not for "\_virtual.pck" in it.
TEST(EndToEndWorkFolder, ATempTooLongForTheWorkFoldersNamesIsNamedInABox) {
    Scratch s("long_temp");
    std::string temp = s.temp;
    while (temp.size() < 239) {
        const size_t left = 239 - temp.size();
        temp += "\\" + std::string(left - 1 <= 60 ? left - 1 : 50, 't');
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr)) << temp;
    }
    ASSERT_EQ(239u, temp.size());
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    testkit::LaunchOptions options = GameOptions(s, exe);
    options.temp = temp;
    const auto run = RunAndReadBoxes(options, {"Error"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, run.boxes.size());
    EXPECT_EQ(0u, run.boxes[0].text.rfind("The game cannot make its work folder in\n" + temp + "\n\n", 0))
        << run.boxes[0].text;
    EXPECT_FALSE(Exists(s.log)) << "nothing of the game ran";
    EXPECT_TRUE(FolderEntries(temp).empty()) << "the folder made there is given back";
}

}  // namespace
