// Test kit: game executables made from the real launcher.exe and a pack,
// started the way a player's shell starts them, with the message boxes they
// show read and closed as a player would.
//
//   GameFolders game("plain");
//   WriteGame(game.Executable("game.exe"), entries);
//   const RunWithBoxes run = RunAndReadBoxes(game.Options(game.Executable("game.exe")), {"Error"});
//   EXPECT_EQ(run.exitCode, 0u);
//   ASSERT_EQ(run.boxes.size(), 1u);
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "testkit/launch_process_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/scratch_folder.h"

namespace kesh::testkit {

// A scratch folder for one game: temp (the game's TEMP), game (where the
// executable lies and the run starts) and log (the stand-ins' call log).
struct GameFolders {
    explicit GameFolders(const std::string& label);

    std::string Executable(const std::string& name) const { return game + "\\" + name; }
    // Starts program with TEMP = temp, in folder (game when ""), the
    // stand-ins logging to log.
    LaunchOptions Options(const std::string& program, const std::string& commandLine = "",
                          const std::string& folder = "") const;

    ScratchFolder scratch;  // first, so that it is made before the paths in it
    // A test may point temp elsewhere before the run (a folder it mounted).
    std::string root, temp, game, log;
};

// launcher.exe + the pack of these entries + the trailer, written to path.
bool WriteGame(const std::string& path, const std::vector<pack::FileEntry>& entries, uint32_t mode = pack::kModeRun,
               uint32_t coreValue = 0);

// How the run ended, and what it showed.
struct RunWithBoxes : LaunchResult {
    // Every box seen with one of the watched captions, caption by caption
    // in the order they were asked for, each caption's boxes in order.
    std::vector<SeenMessageBox> boxes;

    std::vector<SeenMessageBox> BoxesCaptioned(const std::string& caption) const;
};

// Starts the program and waits for it (as LaunchAndWait) while watching for
// boxes with these captions, in any process; every one is read and closed.
RunWithBoxes RunAndReadBoxes(const LaunchOptions& options, const std::vector<std::string>& captions = {});

}  // namespace kesh::testkit
