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

// A file the child inherits as its standard output or error; empty for "".
UniqueFile InheritableOutput(const std::string& path) {
    if (path.empty()) return UniqueFile();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return UniqueFile(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

RunningProcess LaunchDetached(const LaunchOptions& options) {
    std::string line = "\"" + options.program + "\"";
    if (!options.commandLine.empty()) line += " " + options.commandLine;
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    std::vector<char> environment = EnvironmentBlock(options);
    const UniqueFile output = InheritableOutput(options.outputFile);
    const UniqueFile error = InheritableOutput(options.errorFile);
    const bool redirected = output || error;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output ? output.get() : GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = error ? error.get() : GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION started = {};
    RunningProcess running;
    if (CreateProcessA(options.program.c_str(), mutableLine.data(), nullptr, nullptr, redirected ? TRUE : FALSE, 0,
                       environment.data(), options.currentFolder.empty() ? nullptr : options.currentFolder.c_str(),
                       &startup, &started)) {
        running.process.reset(started.hProcess);
        running.thread.reset(started.hThread);
    }
    return running;
}

LaunchResult LaunchAndWait(const LaunchOptions& options) {
    LaunchResult result;
    const RunningProcess running = LaunchDetached(options);
    if (!running) return result;
    result.started = true;
    if (WaitForSingleObject(running.process.get(), options.timeoutMs) == WAIT_OBJECT_0) {
        result.finished = true;
    } else {
        TerminateProcess(running.process.get(), 255);
        WaitForSingleObject(running.process.get(), 10000);
    }
    GetExitCodeProcess(running.process.get(), &result.exitCode);
    return result;
}

}  // namespace kesh::testkit
