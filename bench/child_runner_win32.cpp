// Starts one benchmark contender the way a player's shell starts a program
// (a chosen TEMP, current folder and command line), waits for it and prints
// one line: its wall time, its peak working set and its exit code, and for a
// game whose program started, the time from its start to the program's first
// line (the benchmark's core library writes the moment into the file that
// KESH_BENCH_RAN names).
//
//   bench_child_runner LABEL TIMEOUT_S TEMP FOLDER PROGRAM [COMMAND LINE...]
//
// Wine answers a memory query about another process only while it runs, so
// the peak is sampled while waiting; the system keeps it as a high-water
// mark, so the last sample misses at most the final interval. A message box
// would keep the child waiting for a player: its text is printed and the box
// closed, so a failing contender ends the run instead of stalling it.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/unique_any_win32.h"
#include "testkit/launch_process_win32.h"
#include "testkit/message_box_watcher_win32.h"

namespace {

constexpr DWORD kSampleMs = 20;
constexpr DWORD kBoxCheckMs = 500;

struct BoxSearch {
    DWORD processId;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    // A message box is a visible dialog with its text in control 0xFFFF; an
    // installer's hidden dialogs are not boxes.
    if (owner == search->processId && std::string(className) == "#32770" && IsWindowVisible(window) &&
        GetDlgItem(window, 0xFFFF) != nullptr) {
        search->boxes.push_back(window);
    }
    return TRUE;
}

// Reads and closes the child's open message boxes; their texts, one line each.
std::string CloseBoxesOf(DWORD processId) {
    BoxSearch search{processId, {}};
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    std::string texts;
    for (HWND box : search.boxes) {
        std::string text = kesh::testkit::ReadMessageBoxText(box);
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        texts += " box=\"" + text + "\"";
        kesh::testkit::CloseMessageBox(box);
    }
    return texts;
}

SIZE_T PeakWorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// " first_s=..." when the program's first line wrote its moment, else "".
std::string FirstLine(const LARGE_INTEGER& start, const LARGE_INTEGER& frequency) {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("KESH_BENCH_RAN", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return "";
    char text[32] = "";
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[read] = '\0';
    LARGE_INTEGER at;
    at.QuadPart = std::strtoll(text, nullptr, 10);
    if (at.QuadPart <= start.QuadPart) return "";
    char figure[48];
    std::snprintf(figure, sizeof figure, " first_s=%.3f", Seconds(start, at, frequency));
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_child_runner LABEL TIMEOUT_S TEMP FOLDER PROGRAM [COMMAND LINE...]\n");
        return 2;
    }
    kesh::testkit::LaunchOptions options;
    options.temp = argv[3];
    options.currentFolder = argv[4];
    options.program = argv[5];
    for (int i = 6; i < argc; ++i) options.commandLine += (i > 6 ? " " : "") + std::string(argv[i]);
    const DWORD timeoutMs = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) * 1000;

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const kesh::testkit::RunningProcess started = kesh::testkit::LaunchDetached(options);
    if (!started) {
        std::printf("%s not-started error=%lu\n", argv[1], GetLastError());
        return 1;
    }
    const kesh::UniqueKernelObject& process = started.process;
    const DWORD processId = GetProcessId(process.get());

    SIZE_T peak = 0;
    std::string boxes;
    bool finished = false;
    DWORD waited = 0;
    for (; waited < timeoutMs; waited += kSampleMs) {
        const SIZE_T sample = PeakWorkingSet(process.get());
        if (sample > peak) peak = sample;
        if (WaitForSingleObject(process.get(), kSampleMs) == WAIT_OBJECT_0) {
            finished = true;
            break;
        }
        if (waited % kBoxCheckMs == 0) boxes += CloseBoxesOf(processId);
    }
    QueryPerformanceCounter(&end);
    if (!finished) {
        TerminateProcess(process.get(), 255);
        WaitForSingleObject(process.get(), 10000);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    std::printf("%s wall_s=%.3f%s peak_ws_kib=%lu exit=%lu%s%s\n", argv[1], Seconds(start, end, frequency),
                FirstLine(start, frequency).c_str(), static_cast<unsigned long>(peak / 1024), exitCode,
                finished ? "" : " timeout", boxes.c_str());
    return finished ? 0 : 1;
}
