#include "tests/e2e/e2e_support_win32.h"

#include <fstream>
#include <iterator>

namespace kesh::e2e {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    return LineIndex(lines, text) != std::string::npos;
}

size_t LineIndex(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return std::string::npos;
}

std::string LauncherPath() { return testkit::ThisProgramFolder() + "..\\bin\\launcher.exe"; }
std::string StandInPath(const char* target) {
    return testkit::ThisProgramFolder() + "..\\standins\\" + target + ".dll";
}
std::string CompressorPath() { return testkit::ThisProgramFolder() + "..\\bin\\compress.dll"; }

Scratch::Scratch(const std::string& name) {
    root = testkit::ThisProgramFolder() + "e2e_" + name;
    RemoveTree(root);
    CreateDirectoryA(root.c_str(), nullptr);
    temp = root + "\\temp";
    game = root + "\\game";
    log = root + "\\calls.log";
    CreateDirectoryA(temp.c_str(), nullptr);
    CreateDirectoryA(game.c_str(), nullptr);
}

pack::FileEntry FileEntryOf(const std::string& name, const std::string& path) { return {name, ReadBytes(path)}; }

bool WriteGame(const std::string& path, const std::vector<pack::FileEntry>& entries, uint32_t mode,
               uint32_t coreValue) {
    const std::vector<uint8_t> launcher = ReadBytes(LauncherPath());
    if (launcher.empty()) return false;
    return WriteBytes(path, pack::AppendPack(launcher, pack::WriteEntries(entries), mode, coreValue));
}

testkit::LaunchResult RunGame(const Scratch& scratch, const std::string& exe, const std::string& commandLine,
                              const std::string& currentFolder,
                              const std::vector<std::pair<std::string, std::string>>& environment) {
    testkit::LaunchOptions options;
    options.program = exe;
    options.commandLine = commandLine;
    options.temp = scratch.temp;
    options.currentFolder = currentFolder.empty() ? scratch.game : currentFolder;
    options.extraEnvironment["KESH_STANDIN_LOG"] = scratch.log;
    for (const auto& [name, value] : environment) options.extraEnvironment[name] = value;
    options.timeoutMs = 600000;
    return testkit::LaunchAndWait(options);
}

}  // namespace kesh::e2e
