/*
 * Adapts the portable DirectX probe to Windows types. Each probe function runs its kesh
 * counterpart against the real platform, passes uint32_t locals in place of the caller's DWORD
 * pointers, and copies the results back only through non-null pointers. ReadFileVersion reads a
 * file's fixed version record through the version library loaded from the system folder.
 */
#include "directx/directx_probe_win32.h"

#include <memory>
#include <new>

#include "directx/directx_platform_win32.h"
#include "directx/directx_probe.h"
#include "directx/version_library_win32.h"

namespace {

// DWORD and uint32_t are distinct types here; the values pass through a
// local and are written only where the probe wrote them.
template <typename Query>
HRESULT WithTriple(Query query, DWORD* major, DWORD* minor, char* letter) {
    // The locals start from the caller's values, so a part the probe leaves unwritten is copied
    // back unchanged, and a value is still written only where it was read.
    uint32_t majorValue = major != nullptr ? *major : 0;
    uint32_t minorValue = minor != nullptr ? *minor : 0;
    const HRESULT result =
        query(major != nullptr ? &majorValue : nullptr, minor != nullptr ? &minorValue : nullptr, letter);
    if (major != nullptr) *major = majorValue;
    if (minor != nullptr) *minor = minorValue;
    return result;
}

}  // namespace

HRESULT ProbeDirectXVersion(DWORD* packed, char* text, int capacity) {
    // Unlike WithTriple, this local starts at 0, so a non-null packed receives 0 whenever the
    // probe writes nothing.
    uint32_t value = 0;
    const HRESULT result =
        kesh::ProbeDirectXVersion(kesh::RealDirectXPlatform(), packed != nullptr ? &value : nullptr, text, capacity);
    if (packed != nullptr) *packed = value;
    return result;
}

HRESULT QueryDiagnosticVersion(DWORD* major, DWORD* minor, char* letter) {
    return WithTriple([](uint32_t* a, uint32_t* b,
                         char* c) { return kesh::QueryDiagnosticVersion(kesh::RealDirectXPlatform(), a, b, c); },
                      major, minor, letter);
}

HRESULT ProbeFileVersionTable(DWORD* major, DWORD* minor, char* letter) {
    return WithTriple([](uint32_t* a, uint32_t* b,
                         char* c) { return kesh::ProbeFileVersionTable(kesh::RealDirectXPlatform(), a, b, c); },
                      major, minor, letter);
}

HRESULT ReadFileVersion(const char* path, uint64_t* version) {
    if (path == nullptr || version == nullptr) return E_INVALIDARG;
    const kesh::VersionLibrary& library = kesh::SystemVersionLibrary();
    if (!library.Loaded()) return E_FAIL;
    DWORD handle = 0;
    const DWORD size = library.GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return E_FAIL;
    // With nothrow, an oversized block size from the resource returns E_OUTOFMEMORY instead of
    // throwing.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block) return E_OUTOFMEMORY;
    if (!library.GetFileVersionInfoA(path, 0, size, block.get())) return E_FAIL;
    void* fixed = nullptr;
    UINT fixedSize = 0;
    // The sub-block "\\" asks for the root block, which holds the VS_FIXEDFILEINFO record.
    if (!library.VerQueryValueA(block.get(), "\\", &fixed, &fixedSize) || fixed == nullptr) return E_FAIL;
    // The root block may be shorter than the record in a damaged resource.
    if (fixedSize < sizeof(VS_FIXEDFILEINFO)) return E_FAIL;
    const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    *version = (uint64_t{info->dwFileVersionMS} << 32) | info->dwFileVersionLS;
    return S_OK;
}
