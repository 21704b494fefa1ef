// peak_memory.exe PROGRAM [ARGUMENTS...]: runs the program (its output to
// nul), samples its peak working set while it runs, and prints the seconds,
// the largest peak seen and the exit code. A figure for the benchmark, where
// /usr/bin/time cannot see into a Windows process under Wine.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

// The command line after this program's own name, as it was typed.
const wchar_t* RestOfCommandLine() {
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    for (; *line != L'\0'; ++line) {
        if (*line == L'"') quoted = !quoted;
        if (*line == L' ' && !quoted) break;
    }
    while (*line == L' ') ++line;
    return line;
}

SIZE_T PeakWorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

}  // namespace

int wmain() {
    std::wstring command = RestOfCommandLine();
    if (command.empty()) {
        std::fprintf(stderr, "usage: peak_memory PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"nul", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start the program (%lu)\n", GetLastError());
        return 2;
    }
    SIZE_T peak = 0;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
        const SIZE_T now = PeakWorkingSet(process.hProcess);
        if (now > peak) peak = now;
    }
    QueryPerformanceCounter(&end);
    const SIZE_T last = PeakWorkingSet(process.hProcess);
    if (last > peak) peak = last;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(nul);
    std::printf("%.2f %.1f %lu\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart),
                double(peak) / (1024.0 * 1024.0), code);
    return 0;
}
