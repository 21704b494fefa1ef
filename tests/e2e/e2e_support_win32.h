// End-to-end support: game executables made from the real launcher.exe and
// packs of stand-in libraries and compiled test programs, started the way a
// player's shell starts them, with a TEMP, folder and command line of the
// test's choosing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/folder_tree.h"
#include "testkit/game_run_win32.h"

namespace kesh::e2e {

using testkit::CompressorPath;
using testkit::Exists;
using testkit::FolderEntries;
using testkit::LauncherPath;
using testkit::ReadBytes;
using testkit::ReadLines;
using testkit::RemoveTree;
using testkit::RunAndReadBoxes;
using testkit::StandInPath;
using testkit::WriteBytes;
using testkit::WriteGame;

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text);
size_t LineIndex(const std::vector<std::string>& lines, const std::string& text);  // npos when absent

// A fresh scratch folder for one test: root\temp (the game's TEMP) and
// root\game (where the game executable lies).
struct Scratch : testkit::GameFolders {
    explicit Scratch(const std::string& name) : GameFolders("e2e_" + name) {}
};

pack::FileEntry FileEntryOf(const std::string& name, const std::string& path);

// A game that shows its runtime error and waits in the box, its core
// library loaded and files of its own in its work folder (for the tests of
// folders that a live game holds).
std::vector<pack::FileEntry> WaitingGame();

// The game started with TEMP = scratch.temp, the stand-ins' log =
// scratch.log, in currentFolder (scratch.game when ""). The long timeout is
// a guard for a loaded, emulated machine, not a measure.
testkit::LaunchOptions GameOptions(const Scratch& scratch, const std::string& exe, const std::string& commandLine = "",
                                   const std::string& currentFolder = "",
                                   const std::vector<std::pair<std::string, std::string>>& environment = {});

// Moves a file's last write time the given number of days into the past,
// also while a game has it open (a loaded library).
bool SetLastWriteDaysAgo(const std::string& path, int daysAgo);

// The one box of a game whose files are damaged or incomplete.
extern const char kDamagedGameText[];

// The texts of the boxes seen, in order.
std::vector<std::string> BoxTexts(const testkit::RunWithBoxes& run);

// A run refused as a damaged game: the one box, exit code 1, no library of
// the game loaded (the stand-ins logged nothing) and TEMP empty.
void ExpectRefusedAsDamaged(const testkit::RunWithBoxes& run, const Scratch& scratch);

// Presses OK on a box of the running process and waits for it to end; its
// exit code, or STILL_ACTIVE when it did not end.
DWORD CloseBoxAndWait(HWND box, const testkit::RunningProcess& running);

// Every file below root: its name relative to root in lower case (the file
// system's comparison; the launcher writes names lower-cased, the pack tool
// as stored) and its bytes.
std::map<std::string, std::vector<uint8_t>> FileTree(const std::string& root);

// The Linux path of a Windows path, as Wine maps it; "" when it has none.
std::string HostPath(const std::string& windowsPath);

// Runs a shell script on the Linux host: Wine starts a Linux program as it
// starts a Windows one, but hands back no Linux exit code, so the script's
// status and output come back through files in folder. True when the script
// ended with 0; output gets what it printed (standard output and error).
bool RunHostShell(const std::string& folder, const std::string& script, std::string* output = nullptr);

}  // namespace kesh::e2e
