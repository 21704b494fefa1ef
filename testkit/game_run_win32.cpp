/*
 * Prepares a game's scratch folders and launch options, writes game executables by appending a
 * pack to the built launcher, and runs a game while collecting its message boxes. The watchers
 * start before the launch and are stopped only after LaunchAndWait returns, so boxes from any
 * point of the run are caught.
 */
#include "testkit/game_run_win32.h"

#include <memory>

#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/standins/standin_names.h"

namespace kesh::testkit {

GameFolders::GameFolders(const std::string& label)
    : scratch(label),
      root(scratch.Path()),
      temp(scratch.Path("temp")),
      game(scratch.Path("game")),
      log(scratch.Path("calls.log")) {
    // Failures are ignored; a folder that already exists is kept.
    CreateDirectoryA(temp.c_str(), nullptr);
    CreateDirectoryA(game.c_str(), nullptr);
}

LaunchOptions GameFolders::Options(const std::string& program, const std::string& commandLine,
                                   const std::string& folder) const {
    LaunchOptions options;
    options.program = program;
    options.commandLine = commandLine;
    options.temp = temp;
    // An empty folder means the game folder.
    options.currentFolder = folder.empty() ? game : folder;
    options.extraEnvironment[standin::kLogVariable] = log;
    return options;
}

bool WriteGame(const std::string& path, const std::vector<pack::FileEntry>& entries, uint32_t mode,
               uint32_t coreValue) {
    const std::vector<uint8_t> launcher = ReadBytes(LauncherPath());
    // A launcher that is missing or empty means no game is written.
    if (launcher.empty()) return false;
    return WriteBytes(path, pack::AppendPack(launcher, pack::WriteEntries(entries), mode, coreValue));
}

std::vector<SeenMessageBox> RunWithBoxes::BoxesCaptioned(const std::string& caption) const {
    std::vector<SeenMessageBox> captioned;
    for (const SeenMessageBox& box : boxes)
        if (box.caption == caption) captioned.push_back(box);
    return captioned;
}

RunWithBoxes RunAndReadBoxes(const LaunchOptions& options, const std::vector<std::string>& captions) {
    std::vector<std::unique_ptr<MessageBoxWatcher>> watchers;
    for (const std::string& caption : captions)
        watchers.push_back(std::make_unique<MessageBoxWatcher>(caption.c_str()));
    RunWithBoxes run{LaunchAndWait(options), {}};
    for (const auto& watcher : watchers) {
        // Boxes are appended caption by caption, in the order the captions were given, as
        // RunWithBoxes promises.
        const std::vector<SeenMessageBox> seen = watcher->Stop();
        run.boxes.insert(run.boxes.end(), seen.begin(), seen.end());
    }
    return run;
}

}  // namespace kesh::testkit
