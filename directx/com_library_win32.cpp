#include "directx/com_library_win32.h"

#include "common/system_library_win32.h"

namespace kesh {

namespace {

ComLibrary LoadComLibrary() {
    ComLibrary library;
    // Kept for the life of the process: COM stays started between the
    // probe's calls, and its libraries must stay while it is.
    const HMODULE ole = LoadSystemLibrary("ole32.dll").release();
    const HMODULE automation = LoadSystemLibrary("oleaut32.dll").release();
    if (ole == nullptr || automation == nullptr) return library;
    library.CoInitialize = ExportOf<ComLibrary::CoInitializeFn>(ole, "CoInitialize");
    library.CoUninitialize = ExportOf<ComLibrary::CoUninitializeFn>(ole, "CoUninitialize");
    library.CoCreateInstance = ExportOf<ComLibrary::CoCreateInstanceFn>(ole, "CoCreateInstance");
    library.SysStringLen = ExportOf<ComLibrary::SysStringLenFn>(automation, "SysStringLen");
    library.VariantClear = ExportOf<ComLibrary::VariantClearFn>(automation, "VariantClear");
    if (!library.Loaded()) library = ComLibrary();
    return library;
}

}  // namespace

const ComLibrary& SystemComLibrary() {
    static const ComLibrary library = LoadComLibrary();
    return library;
}

}  // namespace kesh
