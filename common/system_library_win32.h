// Loading libraries without letting the folder of the executable, the
// current folder or PATH supply a file of the same name.
//
// The search has two phases. Until the work folder exists, a load by bare
// name looks in the system folder alone. From then on it looks in the work
// folder, then the system folder: the libraries a game carries are extracted
// there, and its core, plug-ins and program load them by bare name at run
// time (an audio or physics library loaded on demand), as they would from
// the current folder on a system that searched it. A library of the same name
// planted beside the game or in the folder the game was started from is
// never found that way.
#pragma once

#include <windows.h>

#include <cstring>

#include "common/unique_any_win32.h"

namespace kesh {

// Missing from the headers of older systems' SDKs; the values are fixed.
inline constexpr DWORD kLoadLibrarySearchDllLoadDir = 0x00000100;
inline constexpr DWORD kLoadLibrarySearchUserDirs = 0x00000400;
inline constexpr DWORD kLoadLibrarySearchSystem32 = 0x00000800;

// Where a library loaded by its full path finds what it imports: its own
// folder, then the folders added for the run (the work folder), then the
// system folder.
inline constexpr DWORD kSearchBesideThenWorkFolderThenSystem =
    kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchUserDirs | kLoadLibrarySearchSystem32;

namespace detail {

template <typename Fn>
Fn KernelExport(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using AddDllDirectoryFn = void*(WINAPI*)(const wchar_t*);
using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);

}  // namespace detail

// True where the system has SetDefaultDllDirectories (Windows 8, or 7 with
// its loader update); the LOAD_LIBRARY_SEARCH flags work only there.
inline bool HasDefaultDllDirectories() {
    return detail::KernelExport<detail::SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories") != nullptr;
}

// The first phase, before anything loads a library at run time: the system
// folder alone. Where SetDefaultDllDirectories is missing,
// SetDllDirectoryA("") at least takes the current folder out of the search.
inline void RestrictLibrarySearchToSystemFolder() {
    const auto setDefault = detail::KernelExport<detail::SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
    if (setDefault != nullptr && setDefault(kLoadLibrarySearchSystem32)) return;
    const auto setDirectory = detail::KernelExport<detail::SetDllDirectoryFn>("SetDllDirectoryA");
    if (setDirectory != nullptr) setDirectory("");
}

// The second phase, once the work folder (a full ANSI path) exists and
// before the game's first library loads: the work folder, then the system
// folder, for every load of the process. Where SetDefaultDllDirectories is
// missing, SetDllDirectoryA puts the work folder where the current folder
// was; the game's folder still comes first there, which such a system does
// not let a program change.
inline void SearchLibrariesInWorkFolder(const char* workFolder) {
    const auto setDefault = detail::KernelExport<detail::SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
    const auto addDirectory = detail::KernelExport<detail::AddDllDirectoryFn>("AddDllDirectory");
    wchar_t wide[MAX_PATH];
    wchar_t full[MAX_PATH];
    if (setDefault != nullptr && addDirectory != nullptr &&
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, workFolder, -1, wide, MAX_PATH) > 0) {
        // The loader wants the folder without the doubled separator the
        // work folder path carries before its name.
        const DWORD length = GetFullPathNameW(wide, MAX_PATH, full, nullptr);
        if (length > 0 && length < MAX_PATH && addDirectory(full) != nullptr &&
            setDefault(kLoadLibrarySearchUserDirs | kLoadLibrarySearchSystem32)) {
            return;
        }
    }
    const auto setDirectory = detail::KernelExport<detail::SetDllDirectoryFn>("SetDllDirectoryA");
    if (setDirectory != nullptr) setDirectory(workFolder);
}

// Loads a library given by its full path so that the libraries it imports
// are looked for beside it first, then in the work folder, then in the
// system folder.
inline UniqueModule LoadLibraryFromItsFolder(const char* fullPath) {
    const DWORD flags =
        HasDefaultDllDirectories() ? kSearchBesideThenWorkFolderThenSystem : LOAD_WITH_ALTERED_SEARCH_PATH;
    return UniqueModule(LoadLibraryExA(fullPath, nullptr, flags));
}

// A library of the system folder, by its full path; what it imports comes
// from the system folder too.
inline UniqueModule LoadSystemLibrary(const char* name) {
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    const size_t nameLength = std::strlen(name);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return UniqueModule();
    path[length] = '\\';
    std::memcpy(path + length + 1, name, nameLength + 1);
    const DWORD flags = HasDefaultDllDirectories() ? (kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchSystem32)
                                                   : LOAD_WITH_ALTERED_SEARCH_PATH;
    return UniqueModule(LoadLibraryExA(path, nullptr, flags));
}

// A library's export as the function type the caller declares for it.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace kesh
