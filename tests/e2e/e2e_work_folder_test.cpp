// The work folder among other games' in one TEMP: a running game's folder,
// even while it is new and empty, survives another game's clean-up; a stale
// folder goes when the player may remove it, whoever owns it; a TEMP too long
// for the work folder's names is named in a box.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/message_box_watcher_win32.h"
#include "testkit/printing_program.h"
#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;

constexpr char kRunMarker[] = "_keshrun.id";

std::vector<pack::FileEntry> PrintingGame() {
    return {{"_virtual.dat", testkit::PrintingProgram("Folder", "ran", 1)},
            FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
}

// Waits for a box with the caption to open; null when none came. A guard
// for a loaded machine, not a measure.
HWND WaitForBox(const char* caption) {
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 120000; Sleep(50)) {
        if (HWND box = testkit::FindMessageBox(caption)) return box;
    }
    return nullptr;
}

// A waiting game that a failed check leaves behind would keep its box open
// for the tests after it: it ends when the test does, whatever happened.
struct EndedOnLeaving {
    explicit EndedOnLeaving(const testkit::RunningProcess& running) : process(running) {}
    ~EndedOnLeaving() {
        if (WaitForSingleObject(process.process.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process.process.get(), 9);
    }
    const testkit::RunningProcess& process;
};

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A game whose pack is missing says so in a box and waits there, its work
// folder made and nothing extracted into it: as between a folder's creation
// and its first file, only the run's hold keeps it. Another game then starts and ends in the same
// TEMP, and its clean-up walks that folder.
TEST(EndToEndWorkFolder, ANewFolderOfARunningGameSurvivesAnotherGamesCleanUp) {
    Scratch s("held_empty");
    const std::string waiting = s.game + "\\waiting.exe";
    ASSERT_TRUE(WriteBytes(waiting, ReadBytes(LauncherPath())));
    const testkit::RunningProcess first = testkit::LaunchDetached(GameOptions(s, waiting));
    ASSERT_TRUE(first);
    const EndedOnLeaving ended(first);
    const HWND box = WaitForBox("Error");
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(IsFolder(s.temp + "\\keshdata"));
    // Nothing extracted: only the mark that says whose folder it is, which
    // on its own would make it a gone run's to the walk.
    EXPECT_EQ(std::vector<std::string>{kRunMarker}, FolderEntries(s.temp + "\\keshdata"));

    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    const auto second = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='ran'")) << "the second game ran in keshdata2";
    EXPECT_EQ(std::vector<std::string>{"keshdata"}, FolderEntries(s.temp)) << "the waiting game's folder stays";

    EXPECT_EQ(1u, CloseBoxAndWait(box, first));
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the waiting game takes its folder back";
}

// Every file below folder, with its path relative to it.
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

// A game left running over a weekend: its files are three days old when
// another game starts and ends, whose clean-up must not take them.
TEST(EndToEndWorkFolder, ARunningGameKeepsItsFilesHoweverOldTheyAre) {
    Scratch s("running_for_days");
    const std::string waiting = s.game + "\\waiting.exe";
    ASSERT_TRUE(WriteGame(waiting, WaitingGame()));
    const testkit::RunningProcess first = testkit::LaunchDetached(GameOptions(s, waiting));
    ASSERT_TRUE(first);
    const EndedOnLeaving ended(first);
    const HWND box = WaitForBox("Error");
    ASSERT_NE(nullptr, box);
    const std::string work = s.temp + "\\keshdata";
    const std::vector<std::string> files = FilesBelow(work);
    ASSERT_TRUE(std::find(files.begin(), files.end(), "media\\sounds\\b.wav") != files.end());
    for (const std::string& file : files) ASSERT_TRUE(SetLastWriteDaysAgo(work + "\\" + file, 3)) << file;

    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    const auto second = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_EQ(files, FilesBelow(work)) << "every file of the running game stays";

    EXPECT_EQ(0u, CloseBoxAndWait(box, first));
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the game then ends as always";
}

// A run killed while its game runs (Task Manager, a crash, a power cut)
// leaves its whole work folder, marked as this launcher's: the next game's
// clean-up removes it at once, though every file in it is new.
TEST(EndToEndWorkFolder, AKilledRunsFolderIsRemovedByTheNextRun) {
    Scratch s("killed_run");
    const std::string waiting = s.game + "\\waiting.exe";
    ASSERT_TRUE(WriteGame(waiting, WaitingGame()));
    const testkit::RunningProcess first = testkit::LaunchDetached(GameOptions(s, waiting));
    ASSERT_TRUE(first);
    const EndedOnLeaving ended(first);
    ASSERT_NE(nullptr, WaitForBox("Error"));
    ASSERT_TRUE(TerminateProcess(first.process.get(), 9));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.process.get(), 120000));
    const std::vector<std::string> left = FilesBelow(s.temp + "\\keshdata");
    ASSERT_TRUE(std::find(left.begin(), left.end(), "orvelcore.dll") != left.end());
    EXPECT_TRUE(std::find(left.begin(), left.end(), kRunMarker) != left.end());

    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    const auto next = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(0u, next.exitCode);
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the killed run's folder and the next run's own are gone";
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

// A run whose link fails keeps its libraries loaded until it exits, so their
// files cannot be deleted and its folder outlives it. The folder keeps its
// mark, so the next start removes it at once instead of two days later.
TEST(EndToEndWorkFolder, AFolderThatOutlivesItsRunKeepsItsMarkAndGoesWithTheNextStart) {
    Scratch s("failed_link");
    const std::string failing = s.game + "\\failing.exe";
    ASSERT_TRUE(WriteGame(failing, PrintingGame()));
    const std::string displayFails =
        std::string(standin::kBehaviourPrefix) + standin::kInitDisplayResult + ":orvelcore.dll";
    const auto first = RunAndReadBoxes(GameOptions(s, failing, "", "", {{displayFails, "1"}}), {"Error"});
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(0u, first.exitCode);
    const auto log = ReadLines(s.log);
    ASSERT_TRUE(AnyLineContains(log, "orvelcore.dll InitDisplay")) << "the link reached the display and failed there";
    EXPECT_FALSE(AnyLineContains(log, "StandInPrint"));
    const std::vector<std::string> left = FilesBelow(s.temp + "\\keshdata");
    ASSERT_TRUE(std::find(left.begin(), left.end(), "orvelcore.dll") != left.end())
        << "the loaded core library could not be deleted, so the folder outlived the run";
    EXPECT_TRUE(std::find(left.begin(), left.end(), kRunMarker) != left.end()) << "and it is still marked";

    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    const auto next = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(0u, next.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='ran'"));
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the failed run's folder went with the next start";
}

// Where TEMP cannot be used, the work folder goes to the Windows folder's
// temp, which every user of the machine may write to. Another user may
// have made the work folders' names there in advance; a few hundred taken
// names end the search (with the box that names the folder), and the exit
// walk goes no further either.
constexpr int kSharedTempNames = 300;

std::string WindowsTemp() {
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\temp";
}

std::string WorkFolderName(int number) {
    return number == 1 ? std::string("keshdata") : "keshdata" + std::to_string(number);
}

// The work folders' names in the Windows folder's temp, made for a test and
// removed again, whatever the test found.
class SharedTempNames {
public:
    SharedTempNames() : m_temp(WindowsTemp()) { CreateDirectoryA(m_temp.c_str(), nullptr); }
    ~SharedTempNames() {
        for (int number = 1; number <= kSharedTempNames + 5; ++number) RemoveTree(Path(number));
    }
    // True when no work folder name is in use there, as the test needs.
    bool Clear() const {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA((m_temp + "\\keshdata*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return true;
        FindClose(search);
        return false;
    }
    bool Make(int first, int last) const {
        for (int number = first; number <= last; ++number)
            if (!CreateDirectoryA(Path(number).c_str(), nullptr)) return false;
        return true;
    }
    std::string Path(int number) const { return m_temp + "\\" + WorkFolderName(number); }
    const std::string& Temp() const { return m_temp; }

private:
    std::string m_temp;
};

TEST(EndToEndWorkFolder, AFewHundredTakenNamesInTheWindowsTempEndTheSearchWithABox) {
    SharedTempNames names;
    ASSERT_TRUE(names.Clear()) << "work folders left in " << names.Temp();
    ASSERT_TRUE(names.Make(1, kSharedTempNames));
    Scratch s("shared_temp_taken");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    testkit::LaunchOptions options = GameOptions(s, exe);
    options.temp = s.root + "\\no_such_temp";
    const auto run = RunAndReadBoxes(options, {"Error"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, run.boxes.size());
    EXPECT_EQ(0u, run.boxes[0].text.rfind("The game cannot make its work folder in\n" + names.Temp() + "\n\n", 0))
        << run.boxes[0].text;
    EXPECT_FALSE(Exists(s.log)) << "nothing of the game ran";
    EXPECT_FALSE(Exists(names.Path(kSharedTempNames + 1))) << "no name beyond the bound was tried";
    for (int number = 1; number <= kSharedTempNames; ++number) ASSERT_TRUE(Exists(names.Path(number))) << number;
}

TEST(EndToEndWorkFolder, TheExitWalkInTheWindowsTempStopsAtTheSameBound) {
    SharedTempNames names;
    ASSERT_TRUE(names.Clear()) << "work folders left in " << names.Temp();
    // Empty, so any walk that reaches them removes them; "keshdata" is free
    // for the run itself.
    ASSERT_TRUE(names.Make(2, kSharedTempNames + 1));
    Scratch s("shared_temp_walk");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, PrintingGame()));
    testkit::LaunchOptions options = GameOptions(s, exe);
    options.temp = s.root + "\\no_such_temp";
    const auto run = RunAndReadBoxes(options, {"Error"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "workfolder='" + names.Temp() + "\\keshdata'"));
    for (int number = 1; number <= kSharedTempNames; ++number) EXPECT_FALSE(Exists(names.Path(number))) << number;
    EXPECT_TRUE(Exists(names.Path(kSharedTempNames + 1))) << "the walk stopped at the bound";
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
