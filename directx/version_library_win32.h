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

    bool Loaded() const {
        return GetFileVersionInfoSizeA != nullptr && GetFileVersionInfoA != nullptr && VerQueryValueA != nullptr;
    }
};

// All three functions, or none when the library cannot be loaded from the
// system folder (then no file has readable version information).
const VersionLibrary& SystemVersionLibrary();

}  // namespace kesh
