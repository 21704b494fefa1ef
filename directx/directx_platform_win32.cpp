/*
 * Fills a DirectXPlatform table with the real operations. COM goes through the system libraries
 * loaded on first use, and the DxDiag provider and containers through their COM interfaces. File
 * versions come from ReadFileVersion and the system folder from GetSystemDirectoryA. Each function
 * ignores the context pointer and casts the opaque DiagnosticObject back to its interface type.
 */
#include "directx/directx_platform_win32.h"

#include "directx/com_library_win32.h"
#include "directx/directx_probe_win32.h"
#include "directx/dxdiag_interfaces_win32.h"

namespace kesh {

namespace {

using dxdiag::IDxDiagContainer;
using dxdiag::IDxDiagProvider;

static_assert(sizeof(char16_t) == sizeof(WCHAR), "property names are handed over as they are");

// Valid only because of the size check above; property names reach the interfaces without
// conversion.
LPCWSTR Wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

// Without the system's COM libraries there is no provider to ask.
HResult InitializeCom(void*) {
    const ComLibrary& com = SystemComLibrary();
    // E_FAIL is negative, so when the libraries are missing the probe owes no UninitializeCom.
    return com.Loaded() ? com.CoInitialize(nullptr) : E_FAIL;
}

// Called only after InitializeCom succeeded, so with the libraries loaded.
void UninitializeCom(void*) { SystemComLibrary().CoUninitialize(); }

HResult CreateProvider(void*, DiagnosticObject* provider) {
    *provider = nullptr;
    // The slot is cleared first, so a failed creation leaves null for the caller's holder.
    return SystemComLibrary().CoCreateInstance(dxdiag::kProviderClass, nullptr, CLSCTX_INPROC_SERVER,
                                               dxdiag::kProviderInterface, provider);
}

HResult InitializeProvider(void*, DiagnosticObject provider, const DiagnosticInitRecord* record) {
    // The neutral record is copied into the interface's own layout, and any nonzero
    // allowHardwareChecks becomes TRUE.
    dxdiag::InitParams params = {record->size, record->headerVersion, record->allowHardwareChecks ? TRUE : FALSE,
                                 const_cast<void*>(record->reserved)};
    return static_cast<IDxDiagProvider*>(provider)->Initialize(&params);
}

HResult GetRootContainer(void*, DiagnosticObject provider, DiagnosticObject* root) {
    // A typed local receives the container, which is then passed out through the opaque slot
    // whatever the result.
    IDxDiagContainer* container = nullptr;
    const HRESULT result = static_cast<IDxDiagProvider*>(provider)->GetRootContainer(&container);
    *root = container;
    return result;
}

HResult GetChildContainer(void*, DiagnosticObject container, const char16_t* name, DiagnosticObject* child) {
    IDxDiagContainer* found = nullptr;
    const HRESULT result = static_cast<IDxDiagContainer*>(container)->GetChildContainer(Wide(name), &found);
    *child = found;
    return result;
}

HResult GetProperty(void*, DiagnosticObject container, const char16_t* name, DiagnosticValue* value) {
    // Zero-initialised so that VariantClear below is always given a valid variant, even when
    // GetProp fails.
    VARIANT variant = {};  // VT_EMPTY, as VariantInit leaves it
    const ComLibrary& com = SystemComLibrary();
    const HRESULT result = static_cast<IDxDiagContainer*>(container)->GetProp(Wide(name), &variant);
    if (SUCCEEDED(result)) {
        value->type = variant.vt;
        if (variant.vt == VT_UI4) value->number = variant.ulVal;
        if (variant.vt == VT_BSTR) {
            value->textLength = com.SysStringLen(variant.bstrVal);
            // The conversion's own result does not matter: only the first
            // character is used, and the buffer starts out zeroed.
            if (value->textLength != 0)
                WideCharToMultiByte(CP_ACP, 0, variant.bstrVal, -1, value->ansiText, sizeof value->ansiText, nullptr,
                                    nullptr);
        }
    }
    // Frees the string after its text has been copied out, on success and on failure alike.
    com.VariantClear(&variant);
    return result;
}

void Release(void*, DiagnosticObject object) { static_cast<IUnknown*>(object)->Release(); }

HResult ReadVersion(void*, const char* path, uint64_t* version) { return ReadFileVersion(path, version); }

// GetSystemDirectoryA already counts the way the table asks: characters written, 0 on failure, or
// the size needed.
uint32_t GetSystemFolder(void*, char* buffer, uint32_t size) { return GetSystemDirectoryA(buffer, size); }

// The table is initialised by position, so the order must match DirectXPlatform's fields. The
// context is null because no real operation reads it.
const DirectXPlatform kRealPlatform = {
    nullptr,           InitializeCom, UninitializeCom, CreateProvider, InitializeProvider, GetRootContainer,
    GetChildContainer, GetProperty,   Release,         ReadVersion,    GetSystemFolder,
};

}  // namespace

const DirectXPlatform& RealDirectXPlatform() { return kRealPlatform; }

}  // namespace kesh
