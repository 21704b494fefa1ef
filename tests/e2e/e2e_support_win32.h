// End-to-end support: game executables made from the real launcher.exe and
// packs of stand-in libraries and compiled test programs, started the way a
// player's shell starts them, with a TEMP, folder and command line of the
// test's choosing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "pack/pack_writer.h"
#include "testkit/folder_tree_win32.h"
#include "testkit/launch_process_win32.h"

namespace kesh::e2e {

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool Exists(const std::string& path);
using testkit::FolderEntries;
using testkit::RemoveTree;
std::vector<std::string> ReadLines(const std::string& path);
bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text);
size_t LineIndex(const std::vector<std::string>& lines, const std::string& text);  // npos when absent

// Build outputs, found from the test program's own folder.
std::string LauncherPath();
std::string StandInPath(const char* target);  // e.g. "standin_core"
std::string CompressorPath();

// A fresh scratch folder for one test: root\temp (the game's TEMP) and
// root\game (where the game executable lies).
struct Scratch {
    explicit Scratch(const std::string& name);
    std::string root, temp, game, log;
};

pack::FileEntry FileEntryOf(const std::string& name, const std::string& path);

// launcher.exe + the pack of these entries + the trailer.
bool WriteGame(const std::string& path, const std::vector<pack::FileEntry>& entries, uint32_t mode = pack::kModeRun,
               uint32_t coreValue = 0);

// Starts the game with TEMP = scratch.temp, the stand-ins' log = scratch.log.
testkit::LaunchResult RunGame(const Scratch& scratch, const std::string& exe, const std::string& commandLine = "",
                              const std::string& currentFolder = "",
                              const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace kesh::e2e
