#include "testkit/launch_process_win32.h"

#include <cstring>
#include <vector>

namespace kesh::testkit {
namespace {

std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The parent's environment with the chosen variables replaced, as one block.
std::vector<char> EnvironmentBlock(const LaunchOptions& options) {
    std::map<std::string, std::string> replaced = options.extraEnvironment;
    if (!options.temp.empty()) {
        replaced["TEMP"] = options.temp;
        replaced["TMP"] = options.temp;
    }
    std::map<std::string, std::string> upperNames;
    for (const auto& [name, value] : replaced) upperNames[UpperCase(name)] = name;

    std::vector<char> block;
    char* parent = GetEnvironmentStringsA();
    for (const char* entry = parent; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry + 1, '=');  // names like "=C:" start with '='
        const std::string name = equals ? std::string(entry, equals) : std::string(entry);
        if (upperNames.count(UpperCase(name))) continue;
        block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
    }
    if (parent != nullptr) FreeEnvironmentStringsA(parent);
    for (const auto& [name, value] : replaced) {
        const std::string line = name + "=" + value;
        block.insert(block.end(), line.begin(), line.end());
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

}  // namespace

bool LaunchDetached(const LaunchOptions& options, PROCESS_INFORMATION& process) {
    std::string line = "\"" + options.program + "\"";
    if (!options.commandLine.empty()) line += " " + options.commandLine;
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    std::vector<char> environment = EnvironmentBlock(options);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(options.program.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, environment.data(),
                          options.currentFolder.empty() ? nullptr : options.currentFolder.c_str(), &startup,
                          &process) != 0;
}

LaunchResult LaunchAndWait(const LaunchOptions& options) {
    LaunchResult result;
    PROCESS_INFORMATION process = {};
    if (!LaunchDetached(options, process)) return result;
    result.started = true;
    if (WaitForSingleObject(process.hProcess, options.timeoutMs) == WAIT_OBJECT_0) {
        result.finished = true;
    } else {
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::string ThisProgramFolder() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    const size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

}  // namespace kesh::testkit
