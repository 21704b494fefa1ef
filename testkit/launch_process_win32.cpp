/*
 * Starts a Windows program with a chosen command line, current folder, environment and optional
 * files for its standard output and error. LaunchDetached quotes the program into the command
 * line, opens the inheritable output files and fills an ANSI startup record. It then calls
 * StartAnsi or StartWide, chosen by options.utf8; StartWide copies the flags and handles from the
 * ANSI record into a wide one. Both build the environment from EnvironmentEntries, which keeps the
 * parent's entries and adds the replacements. LaunchAndWait waits on the process handle, and
 * terminates the child when the wait does not end in time.
 */
#include "testkit/launch_process_win32.h"

#include <cstring>
#include <vector>

namespace kesh::testkit {

std::wstring WideFromAnsi(const std::string& ansi) {
    // The input is read up to its zero; the result holds at most MAX_PATH wide characters,
    // terminator included.
    wchar_t wide[MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, MAX_PATH);
    return wide;
}

std::string ShortPathOf(const std::wstring& path) {
    wchar_t shortForm[MAX_PATH] = L"";
    const DWORD length = GetShortPathNameW(path.c_str(), shortForm, MAX_PATH);
    // Zero means the call failed, for example for a path that does not exist; a length of MAX_PATH
    // or more is the buffer size the call needed, so the short form did not fit.
    if (length == 0 || length >= MAX_PATH) return "";
    return Utf8FromWide(shortForm);
}

namespace {

// Only ASCII letters are changed; other bytes, including those of multibyte characters, stay as
// they are. This lets names be compared without regard to ASCII case.
std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The parent's environment entries, in the encoding of the options' texts.
std::vector<std::string> ParentEnvironment(bool utf8) {
    std::vector<std::string> entries;
    if (utf8) {
        wchar_t* parent = GetEnvironmentStringsW();
        // The block holds entries that each end in a zero, and an empty entry ends the block, so
        // the loop stops at the first empty entry.
        for (const wchar_t* entry = parent; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1)
            entries.push_back(Utf8FromWide(entry));
        if (parent != nullptr) FreeEnvironmentStringsW(parent);
    } else {
        char* parent = GetEnvironmentStringsA();
        for (const char* entry = parent; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1)
            entries.emplace_back(entry);
        if (parent != nullptr) FreeEnvironmentStringsA(parent);
    }
    return entries;
}

// The parent's environment with the chosen variables replaced, one entry
// after the other, each ended by a zero; the block's own end is the caller's.
std::string EnvironmentEntries(const LaunchOptions& options) {
    // temp is applied after extraEnvironment, so it replaces any TEMP or TMP given there.
    std::map<std::string, std::string> replaced = options.extraEnvironment;
    if (!options.temp.empty()) {
        replaced["TEMP"] = options.temp;
        replaced["TMP"] = options.temp;
    }
    std::map<std::string, std::string> upperNames;
    for (const auto& [name, value] : replaced) upperNames[UpperCase(name)] = name;

    std::string block;
    for (const std::string& entry : ParentEnvironment(options.utf8)) {
        // The search starts at index 1, so a leading '=' belongs to the name: "=C:=C:\work" gives
        // the name "=C:". An entry with no '=' is taken whole as its name.
        const size_t equals = entry.find('=', 1);  // names like "=C:" start with '='
        const std::string name = equals != std::string::npos ? entry.substr(0, equals) : entry;
        // A parent entry is dropped when its name matches a replaced name, ignoring ASCII case:
        // with temp set, a parent "Temp=..." does not survive.
        if (upperNames.count(UpperCase(name))) continue;
        block += entry;
        block.push_back('\0');
    }
    // Replacements follow the parent's entries, in the map's byte order of names.
    for (const auto& [name, value] : replaced) {
        block += name + "=" + value;
        block.push_back('\0');
    }
    return block;
}

// A file the child inherits as its standard output or error; empty for "".
UniqueFile InheritableOutput(const std::string& path) {
    // An empty UniqueFile tests false, so LaunchDetached does not redirect that stream.
    if (path.empty()) return UniqueFile();
    // The handle is marked inheritable; it reaches the child only because CreateProcess is then
    // called with inherit TRUE.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties an existing file. FILE_SHARE_READ lets the test read the file while
    // the child still writes to it.
    return UniqueFile(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool StartAnsi(const LaunchOptions& options, const std::string& line, BOOL inherit, STARTUPINFOA& startup,
               PROCESS_INFORMATION& started) {
    // CreateProcessA may write into the command line, so it gets a writable copy ending in a zero.
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    std::string environment = EnvironmentEntries(options);
    // Each entry already ends in a zero; this second zero ends the block.
    environment.push_back('\0');
    return CreateProcessA(options.program.c_str(), mutableLine.data(), nullptr, nullptr, inherit, 0, environment.data(),
                          options.currentFolder.empty() ? nullptr : options.currentFolder.c_str(), &startup,
                          &started) != FALSE;
}

bool StartWide(const LaunchOptions& options, const std::string& line, BOOL inherit, const STARTUPINFOA& ansiStartup,
               PROCESS_INFORMATION& started) {
    std::wstring mutableLine = WideFromUtf8(line);
    // The entries' zeros convert as any other character; the block's own end follows.
    std::wstring environment = WideFromUtf8(EnvironmentEntries(options));
    environment.push_back(L'\0');
    const std::wstring program = WideFromUtf8(options.program);
    const std::wstring folder = WideFromUtf8(options.currentFolder);
    // Only the flags and the three standard handles are copied; every other field stays zero.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = ansiStartup.dwFlags;
    startup.hStdInput = ansiStartup.hStdInput;
    startup.hStdOutput = ansiStartup.hStdOutput;
    startup.hStdError = ansiStartup.hStdError;
    // CREATE_UNICODE_ENVIRONMENT tells the system that the block is UTF-16.
    return CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, inherit, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &started) != FALSE;
}

}  // namespace

RunningProcess LaunchDetached(const LaunchOptions& options) {
    // Quoting keeps a path with spaces as one argument: program C:\a b\x.exe with commandLine "-v"
    // gives "C:\a b\x.exe" -v, the path still in its quotes.
    std::string line = "\"" + options.program + "\"";
    if (!options.commandLine.empty()) line += " " + options.commandLine;
    const UniqueFile output = InheritableOutput(options.outputFile);
    const UniqueFile error = InheritableOutput(options.errorFile);
    const bool redirected = output || error;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        // With STARTF_USESTDHANDLES all three handles are used, so any stream not redirected gets
        // the parent's own handle.
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output ? output.get() : GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = error ? error.get() : GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION started = {};
    RunningProcess running;
    // Handles are inherited only when a stream is redirected.
    const BOOL inherit = redirected ? TRUE : FALSE;
    if (options.utf8 ? StartWide(options, line, inherit, startup, started)
                     : StartAnsi(options, line, inherit, startup, started)) {
        // When the start fails, running stays empty and tests false.
        running.process.reset(started.hProcess);
        running.thread.reset(started.hThread);
    }
    // The output and error files close here; the child keeps its own inherited copies.
    return running;
}

LaunchResult LaunchAndWait(const LaunchOptions& options) {
    LaunchResult result;
    const RunningProcess running = LaunchDetached(options);
    // When the program did not start, every field keeps its default.
    if (!running) return result;
    result.started = true;
    if (WaitForSingleObject(running.process.get(), options.timeoutMs) == WAIT_OBJECT_0) {
        result.finished = true;
    } else {
        // On a timeout or a failed wait, the child is ended with code 255, then given up to 10 s
        // to go. This lets GetExitCodeProcess report 255 rather than STILL_ACTIVE.
        TerminateProcess(running.process.get(), 255);
        WaitForSingleObject(running.process.get(), 10000);
    }
    GetExitCodeProcess(running.process.get(), &result.exitCode);
    return result;
}

}  // namespace kesh::testkit
