#include "tests/e2e/e2e_support_win32.h"

namespace kesh::e2e {

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    return LineIndex(lines, text) != std::string::npos;
}

size_t LineIndex(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return std::string::npos;
}

pack::FileEntry FileEntryOf(const std::string& name, const std::string& path) { return {name, ReadBytes(path)}; }

testkit::LaunchOptions GameOptions(const Scratch& scratch, const std::string& exe, const std::string& commandLine,
                                   const std::string& currentFolder,
                                   const std::vector<std::pair<std::string, std::string>>& environment) {
    testkit::LaunchOptions options = scratch.Options(exe, commandLine, currentFolder);
    for (const auto& [name, value] : environment) options.extraEnvironment[name] = value;
    options.timeoutMs = 600000;
    return options;
}

}  // namespace kesh::e2e
