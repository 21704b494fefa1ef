// Core library of the extraction benchmark's games (bench kit, not product).
// The timed runs must end by themselves as soon as the program has started,
// so nothing here opens a window or waits. Only the check run, which must see
// the work folder exactly as the program sees it, holds the program inside
// BenchHold until the script has compared the folder with the payload.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// Larger than any offset the launcher touches, as a real core's record is.
alignas(16) unsigned char g_glob[2048];

HMODULE g_ownModule = nullptr;
void* g_variableSpace = nullptr;

// The core is loaded from the work folder, so its own folder is that folder.
bool OwnFolder(char* folder, DWORD capacity) {
    const DWORD n = GetModuleFileNameA(g_ownModule, folder, capacity);
    if (n == 0 || n >= capacity) return false;
    char* slash = std::strrchr(folder, '\\');
    if (slash == nullptr) return false;
    *slash = '\0';
    return true;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_ownModule = instance;
    return TRUE;
}

extern "C" {

DWORD __cdecl GetGlobPtr() { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_glob)); }

DWORD __cdecl InitDisplay(DWORD, DWORD, DWORD, DWORD, HINSTANCE, char*) { return 0; }

DWORD __cdecl CloseDisplay() { return 0; }

// The launcher asks for a variable space even for a program without variables.
DWORD __cdecl CreateVariableSpace(DWORD size) {
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_variableSpace = std::calloc(size, 1)));
}

void __cdecl DeleteVariableSpace() {
    std::free(g_variableSpace);
    g_variableSpace = nullptr;
}

// With KESH_BENCH_RAN naming a file: writes into it the performance counter
// at the program's first line, so that the script can tell a run that
// reached the program from one that ended before it, and the runner how long
// the player waited for it (the counter is the same in every process). With
// KESH_BENCH_HOLD naming a file: writes the work folder's path into it and
// waits (at most ten minutes) until the script deletes it.
void __cdecl BenchHold() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    char ran[MAX_PATH];
    const DWORD ranLength = GetEnvironmentVariableA("KESH_BENCH_RAN", ran, MAX_PATH);
    if (ranLength != 0 && ranLength < MAX_PATH) {
        HANDLE file = CreateFileA(ran, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char ticks[32];
            const int length = wsprintfA(ticks, "%I64d", now.QuadPart);
            DWORD written = 0;
            WriteFile(file, ticks, static_cast<DWORD>(length), &written, nullptr);
            CloseHandle(file);
        }
    }

    char signal[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("KESH_BENCH_HOLD", signal, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    char folder[MAX_PATH];
    if (!OwnFolder(folder, MAX_PATH)) return;
    HANDLE file = CreateFileA(signal, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, folder, static_cast<DWORD>(std::strlen(folder)), &written, nullptr);
    CloseHandle(file);
    if (!wrote) return;
    for (DWORD waited = 0; waited < 600000 && GetFileAttributesA(signal) != INVALID_FILE_ATTRIBUTES; waited += 50) {
        Sleep(50);
    }
}

}  // extern "C"
