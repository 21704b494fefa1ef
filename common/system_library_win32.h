// Loading libraries without letting the folder of the executable, or the
// current folder, supply a file of the same name.
#pragma once

#include <windows.h>

#include <cstring>

#include "common/unique_any_win32.h"

namespace kesh {

// Missing from the headers of older systems' SDKs; the values are fixed.
inline constexpr DWORD kLoadLibrarySearchDllLoadDir = 0x00000100;
inline constexpr DWORD kLoadLibrarySearchDefaultDirs = 0x00001000;
inline constexpr DWORD kLoadLibrarySearchSystem32 = 0x00000800;

// True where the system has SetDefaultDllDirectories (Windows 8, or 7 with
// its loader update); the LOAD_LIBRARY_SEARCH flags work only there.
inline bool HasDefaultDllDirectories() {
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories") != nullptr;
}

// Restricts the search of the process's own run-time loads to the system
// folder: the start folder and the current folder no longer count. Where
// SetDefaultDllDirectories is missing, SetDllDirectoryA("") at least takes
// the current folder out of the search.
inline void RestrictLibrarySearchToSystemFolder() {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(kLoadLibrarySearchSystem32)) return;
    const auto setDirectory =
        reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
    if (setDirectory != nullptr) setDirectory("");
}

// Loads a library given by its full path so that the libraries it imports
// are looked for in its own folder first, then in the system folder.
inline UniqueModule LoadLibraryFromItsFolder(const char* fullPath) {
    const DWORD flags = HasDefaultDllDirectories() ? (kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchDefaultDirs)
                                                   : LOAD_WITH_ALTERED_SEARCH_PATH;
    return UniqueModule(LoadLibraryExA(fullPath, nullptr, flags));
}

// A library of the system folder, by its full path.
inline UniqueModule LoadSystemLibrary(const char* name) {
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    const size_t nameLength = std::strlen(name);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return UniqueModule();
    path[length] = '\\';
    std::memcpy(path + length + 1, name, nameLength + 1);
    return LoadLibraryFromItsFolder(path);
}

// A library's export as the function type the caller declares for it.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace kesh
