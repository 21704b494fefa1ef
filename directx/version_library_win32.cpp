#include "directx/version_library_win32.h"

#include "common/system_library_win32.h"

namespace kesh {

namespace {

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

VersionLibrary LoadVersionLibrary() {
    VersionLibrary library;
    // Kept for the life of the process: the probe may run again, and a
    // library of the system folder costs nothing to hold.
    const HMODULE module = LoadSystemLibrary("version.dll").release();
    if (module == nullptr) return library;
    library.GetFileVersionInfoSizeA =
        Export<VersionLibrary::GetFileVersionInfoSizeFn>(module, "GetFileVersionInfoSizeA");
    library.GetFileVersionInfoA = Export<VersionLibrary::GetFileVersionInfoFn>(module, "GetFileVersionInfoA");
    library.VerQueryValueA = Export<VersionLibrary::VerQueryValueFn>(module, "VerQueryValueA");
    if (!library.Loaded()) library = VersionLibrary();
    return library;
}

}  // namespace

const VersionLibrary& SystemVersionLibrary() {
    static const VersionLibrary library = LoadVersionLibrary();
    return library;
}

}  // namespace kesh
