// A library planted beside a game under the name of the version-information
// library (built as version.dll). It stands in for a hostile file: every call
// of the ANSI functions, which are the ones the launcher uses, is recorded in
// a file beside it; then the call goes on to the system's own library, so
// that whatever else loads it (Wine's own user32 imports it) keeps working.
#include <windows.h>

namespace {

HINSTANCE g_instance = nullptr;

void RecordCall(const char* function) {
    char record[MAX_PATH + 16];
    const DWORD length = GetModuleFileNameA(g_instance, record, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcatA(record, ".calls");
    HANDLE file = CreateFileA(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, function, lstrlenA(function), &written, nullptr);
    WriteFile(file, "\r\n", 2, &written, nullptr);
    CloseHandle(file);
}

FARPROC SystemFunction(const char* name) {
    static HMODULE system = nullptr;
    if (system == nullptr) {
        char path[MAX_PATH];
        const UINT length = GetSystemDirectoryA(path, MAX_PATH - 16);
        if (length == 0 || length >= MAX_PATH - 16) return nullptr;
        lstrcatA(path, "\\version.dll");
        system = LoadLibraryA(path);
    }
    return system != nullptr ? GetProcAddress(system, name) : nullptr;
}

template <typename Fn>
Fn Forward(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(SystemFunction(name)));
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
    return TRUE;
}

DWORD WINAPI PlantedGetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
    RecordCall("GetFileVersionInfoSizeA");
    const auto real = Forward<DWORD(WINAPI*)(LPCSTR, LPDWORD)>("GetFileVersionInfoSizeA");
    return real != nullptr ? real(path, handle) : 0;
}

BOOL WINAPI PlantedGetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID block) {
    RecordCall("GetFileVersionInfoA");
    const auto real = Forward<BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID)>("GetFileVersionInfoA");
    return real != nullptr && real(path, handle, size, block);
}

BOOL WINAPI PlantedVerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length) {
    RecordCall("VerQueryValueA");
    const auto real = Forward<BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT)>("VerQueryValueA");
    return real != nullptr && real(block, subBlock, value, length);
}

DWORD WINAPI PlantedGetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
    const auto real = Forward<DWORD(WINAPI*)(LPCWSTR, LPDWORD)>("GetFileVersionInfoSizeW");
    return real != nullptr ? real(path, handle) : 0;
}

BOOL WINAPI PlantedGetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID block) {
    const auto real = Forward<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)>("GetFileVersionInfoW");
    return real != nullptr && real(path, handle, size, block);
}

BOOL WINAPI PlantedVerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length) {
    const auto real = Forward<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)>("VerQueryValueW");
    return real != nullptr && real(block, subBlock, value, length);
}

}  // extern "C"
