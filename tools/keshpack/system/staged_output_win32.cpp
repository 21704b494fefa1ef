// The staging file on Windows: the console's Ctrl+C, Ctrl+Break and close
// reach a handler on a thread of their own, which deletes the file while it
// is still open (it is opened to share deletion, so it goes when the
// process ends) and lets the default handler end the process. The build's
// lock needs no handler: the system deletes it when the process ends.
#include <windows.h>
#include <ntsecapi.h>

#include <cstring>

#include "common/unique_any_win32.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/system/staged_output.h"
#include "tools/keshpack/system/system_message_win32.h"

namespace kesh::keshpack {

namespace {

wchar_t g_staging[32768];
volatile LONG g_armed = 0;

BOOL WINAPI RemoveStagingOnInterrupt(DWORD /*event*/) {
    if (InterlockedCompareExchange(&g_armed, 0, 0) != 0) DeleteFileW(g_staging);
    return FALSE;
}

}  // namespace

StagingGuard::StagingGuard(const std::string& staging, const std::string& /*lockPath*/) {
    const std::wstring wide = WideFromUtf8(staging);
    // A path too long for the buffer is still removed on errors; only an
    // interrupt would leave it, for the next build to remove.
    if (wide.size() >= sizeof g_staging / sizeof g_staging[0]) return;
    std::memcpy(g_staging, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    InterlockedExchange(&g_armed, 1);
    SetConsoleCtrlHandler(RemoveStagingOnInterrupt, TRUE);
}

StagingGuard::~StagingGuard() {
    InterlockedExchange(&g_armed, 0);
    SetConsoleCtrlHandler(RemoveStagingOnInterrupt, FALSE);
}

InterruptsDeferred::InterruptsDeferred() : m_previous{} {}

InterruptsDeferred::~InterruptsDeferred() = default;

uint64_t StagedOutput::UnpredictableNumber() {
    uint64_t value = 0;
    // RtlGenRandom, exported by advapi32 as SystemFunction036.
    if (!RtlGenRandom(&value, sizeof value)) {
        throw SystemFileError("read", "the system's random numbers", GetLastError());
    }
    return value;
}

uint32_t ModeFor(const std::string& /*output*/) { return 0; }

void GiveMode(OutputFile& /*file*/, uint32_t /*mode*/) {}

void ReplaceOutput(const std::string& staging, const std::string& output) {
    if (!MoveFileExW(WideFromUtf8(staging).c_str(), WideFromUtf8(output).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw SystemFileError("replace", output, GetLastError());
    }
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessIsRunning(uint32_t pid) {
    UniqueKernelObject process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Denied: it runs, under another user.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    return GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace kesh::keshpack
