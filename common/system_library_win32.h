// Loading libraries where a game expects them, and never from the current
// folder or PATH.
//
// The search has two phases. Until the game's pack has been extracted and
// checked, a load by bare name looks in the system folder alone: nothing that
// runs before then (the launcher's own calls, the decompressor) may pick up
// a file that the check has not passed. For the run, a load by bare name
// looks where games on Windows have always found their libraries: the
// game's folder (the application folder), then the work folder (where the
// pack's libraries lie, as an installed game's lie beside it), then the
// system folder. The core, the plug-ins and the program load their libraries
// so, through a static import or by bare name at run time. Keeping the
// game's folder out would buy nothing: the link takes every library that
// the program names from the start folder first, so whoever can write beside
// a game already decides what it runs.
//
// A sealed game (common/sealed_game.h) leaves its folder out of both: it runs
// what it carries and the system's own libraries alone.
#pragma once

#include <windows.h>

#include <cstring>

#include "common/sealed_game.h"
#include "common/unique_any_win32.h"

namespace kesh {

// Missing from the headers of older systems' SDKs; the values are fixed.
inline constexpr DWORD kLoadLibrarySearchDllLoadDir = 0x00000100;
inline constexpr DWORD kLoadLibrarySearchApplicationDir = 0x00000200;
inline constexpr DWORD kLoadLibrarySearchUserDirs = 0x00000400;
inline constexpr DWORD kLoadLibrarySearchSystem32 = 0x00000800;

namespace detail {

template <typename Fn>
Fn KernelExport(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using AddDllDirectoryFn = void*(WINAPI*)(const wchar_t*);
using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);

// The loader's calls that set the search, null where the system lacks them.
// A test hands in others to stand for an older system.
struct LoaderCalls {
    SetDefaultDllDirectoriesFn setDefault;
    AddDllDirectoryFn addDirectory;
    SetDllDirectoryFn setDirectory;
};

inline LoaderCalls SystemLoaderCalls() {
    return {KernelExport<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories"),
            KernelExport<AddDllDirectoryFn>("AddDllDirectory"), KernelExport<SetDllDirectoryFn>("SetDllDirectoryA")};
}

// The game's folder, unless the game is sealed.
inline DWORD GameFolderFlag() { return g_bSealedGame ? 0 : kLoadLibrarySearchApplicationDir; }

// Adds the work folder (a full ANSI path) to the folders the loader searches.
inline bool AddWorkFolder(const char* workFolder, AddDllDirectoryFn addDirectory) {
    wchar_t wide[MAX_PATH];
    wchar_t full[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, workFolder, -1, wide, MAX_PATH) <= 0) return false;
    // The loader wants the folder without the doubled separator the work
    // folder path carries before its name.
    const DWORD length = GetFullPathNameW(wide, MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH && addDirectory(full) != nullptr;
}

}  // namespace detail

// True where the system has SetDefaultDllDirectories (Windows 8, or 7 with
// its loader update); the LOAD_LIBRARY_SEARCH flags work only there.
inline bool HasDefaultDllDirectories() {
    return detail::KernelExport<detail::SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories") != nullptr;
}

// The first phase, before anything loads a library at run time: the system
// folder alone. Where SetDefaultDllDirectories is missing,
// SetDllDirectoryA("") at least takes the current folder out of the search.
inline void RestrictLibrarySearchToSystemFolder(const detail::LoaderCalls& calls = detail::SystemLoaderCalls()) {
    if (calls.setDefault != nullptr && calls.setDefault(kLoadLibrarySearchSystem32)) return;
    if (calls.setDirectory != nullptr) calls.setDirectory("");
}

// The second phase, once the pack has been extracted and checked into the
// work folder (a full ANSI path) and before the game's first library loads:
// the game's folder (not for a sealed game), the work folder, the system
// folder, for every load of the process.
//
// Where SetDefaultDllDirectories is missing, the order cannot be set:
// SetDllDirectoryA puts the work folder where the current folder was, so a
// load looks in the game's folder (a sealed game's too), the work folder, the
// system folders, the Windows folder and then PATH.
inline void SearchLibrariesForTheRun(const char* workFolder,
                                     const detail::LoaderCalls& calls = detail::SystemLoaderCalls()) {
    if (calls.setDefault == nullptr || calls.addDirectory == nullptr) {
        if (calls.setDirectory != nullptr) calls.setDirectory(workFolder);
        return;
    }
    // The folder that SetDllDirectoryA sets counts among the added ones
    // (LOAD_LIBRARY_SEARCH_USER_DIRS): the work folder is searched all the
    // same where the loader refuses to add it.
    if (!detail::AddWorkFolder(workFolder, calls.addDirectory) && calls.setDirectory != nullptr) {
        calls.setDirectory(workFolder);
    }
    calls.setDefault(detail::GameFolderFlag() | kLoadLibrarySearchUserDirs | kLoadLibrarySearchSystem32);
}

// Loads a library given by its full path so that the libraries it imports
// are looked for beside it first, then as every load of the run looks for
// them (the game's folder, the work folder, the system folder).
//
// Where SetDefaultDllDirectories is missing, the system's altered search
// looks beside the library, in the folder that SetDllDirectoryA set (the work
// folder, during the run), the system folders, the Windows folder and PATH:
// not in the game's folder.
inline UniqueModule LoadLibraryFromItsFolder(const char* fullPath) {
    const DWORD flags = HasDefaultDllDirectories() ? kLoadLibrarySearchDllLoadDir | detail::GameFolderFlag() |
                                                         kLoadLibrarySearchUserDirs | kLoadLibrarySearchSystem32
                                                   : LOAD_WITH_ALTERED_SEARCH_PATH;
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
