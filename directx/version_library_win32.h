// The version-information functions of the system folder's version.dll.
//
// version.dll is not on the system's known-DLL list: imported, it would be
// looked for beside the executable first, where anyone can leave a file of
// that name (a downloads folder). So it is loaded when first needed, by its
// full path in the system folder, and stays loaded for the process.
#pragma once

#include <windows.h>

namespace kesh {

struct VersionLibrary {
    using GetFileVersionInfoSizeFn = DWORD(WINAPI*)(LPCSTR path, LPDWORD handle);
    using GetFileVersionInfoFn = BOOL(WINAPI*)(LPCSTR path, DWORD handle, DWORD size, LPVOID block);
    using VerQueryValueFn = BOOL(WINAPI*)(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length);

    GetFileVersionInfoSizeFn GetFileVersionInfoSizeA = nullptr;
    GetFileVersionInfoFn GetFileVersionInfoA = nullptr;
    VerQueryValueFn VerQueryValueA = nullptr;

    // The UTF-16 forms, for texts shown to the player (a game's name).
    using GetFileVersionInfoSizeWFn = DWORD(WINAPI*)(LPCWSTR path, LPDWORD handle);
    using GetFileVersionInfoWFn = BOOL(WINAPI*)(LPCWSTR path, DWORD handle, DWORD size, LPVOID block);
    using VerQueryValueWFn = BOOL(WINAPI*)(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length);
    GetFileVersionInfoSizeWFn GetFileVersionInfoSizeW = nullptr;
    GetFileVersionInfoWFn GetFileVersionInfoW = nullptr;
    VerQueryValueWFn VerQueryValueW = nullptr;

    bool Loaded() const {
        return GetFileVersionInfoSizeA != nullptr && GetFileVersionInfoA != nullptr && VerQueryValueA != nullptr;
    }
};

// All three functions, or none when the library cannot be loaded from the
// system folder (then no file has readable version information).
const VersionLibrary& SystemVersionLibrary();

}  // namespace kesh
