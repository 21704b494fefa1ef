#include "directx/version_library_win32.h"

#include "common/system_library_win32.h"

namespace kesh {

namespace {

VersionLibrary LoadVersionLibrary() {
    VersionLibrary library;
    // Kept for the life of the process: the probe may run again, and a
    // library of the system folder costs nothing to hold.
    const HMODULE module = LoadSystemLibrary("version.dll").release();
    if (module == nullptr) return library;
    library.GetFileVersionInfoSizeA =
        ExportOf<VersionLibrary::GetFileVersionInfoSizeFn>(module, "GetFileVersionInfoSizeA");
    library.GetFileVersionInfoA = ExportOf<VersionLibrary::GetFileVersionInfoFn>(module, "GetFileVersionInfoA");
    library.VerQueryValueA = ExportOf<VersionLibrary::VerQueryValueFn>(module, "VerQueryValueA");
    library.GetFileVersionInfoSizeW =
        ExportOf<VersionLibrary::GetFileVersionInfoSizeWFn>(module, "GetFileVersionInfoSizeW");
    library.GetFileVersionInfoW = ExportOf<VersionLibrary::GetFileVersionInfoWFn>(module, "GetFileVersionInfoW");
    library.VerQueryValueW = ExportOf<VersionLibrary::VerQueryValueWFn>(module, "VerQueryValueW");
    if (!library.Loaded()) library = VersionLibrary();
    return library;
}

}  // namespace

const VersionLibrary& SystemVersionLibrary() {
    static const VersionLibrary library = LoadVersionLibrary();
    return library;
}

}  // namespace kesh
