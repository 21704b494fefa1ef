// The COM functions the DirectX probe calls, from the system folder's ole32
// and oleaut32, loaded when the probe first runs.
//
// Only an older system's gate ever probes; imported, the two libraries (and
// the RPC and COM runtimes they bring) would be loaded and initialised at
// every start of every game, for nothing.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

namespace kesh {

struct ComLibrary {
    using CoInitializeFn = HRESULT(WINAPI*)(LPVOID reserved);
    using CoUninitializeFn = void(WINAPI*)();
    using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId,
                                                LPVOID* object);
    using SysStringLenFn = UINT(WINAPI*)(BSTR text);
    using VariantClearFn = HRESULT(WINAPI*)(VARIANTARG* variant);

    CoInitializeFn CoInitialize = nullptr;
    CoUninitializeFn CoUninitialize = nullptr;
    CoCreateInstanceFn CoCreateInstance = nullptr;
    SysStringLenFn SysStringLen = nullptr;
    VariantClearFn VariantClear = nullptr;

    bool Loaded() const {
        return CoInitialize != nullptr && CoUninitialize != nullptr && CoCreateInstance != nullptr &&
               SysStringLen != nullptr && VariantClear != nullptr;
    }
};

// All five functions, or none when either library cannot be loaded from the
// system folder (then COM cannot be started and the probe finds nothing).
const ComLibrary& SystemComLibrary();

}  // namespace kesh
