// The DirectX diagnostic provider's COM interfaces, declared here so that the
// build needs no DirectX SDK header. The slot order is the interfaces' own;
// the probe calls only Initialize, GetRootContainer, GetChildContainer and
// GetProp, but every slot before them must be present.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

namespace kesh::dxdiag {

// {A65B8071-3BFE-4213-9A5B-491DA4461CA7}
inline constexpr GUID kProviderClass = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
// {9C6B4CB0-23F8-49CC-A3ED-45A55000A6D2}
inline constexpr GUID kProviderInterface = {
    0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};

struct InitParams {
    DWORD dwSize;
    DWORD dwDxDiagHeaderVersion;
    BOOL bAllowWHQLChecks;
    LPVOID pReserved;
};
static_assert(sizeof(InitParams) == 16, "the provider expects four 32-bit fields");

struct IDxDiagContainer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfChildContainers(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumChildContainerNames(DWORD index, LPWSTR name, DWORD capacity) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChildContainer(LPCWSTR name, IDxDiagContainer** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfProps(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumPropNames(DWORD index, LPWSTR name, DWORD capacity) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProp(LPCWSTR name, VARIANT* value) = 0;
};

struct IDxDiagProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(InitParams* params) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootContainer(IDxDiagContainer** root) = 0;
};

}  // namespace kesh::dxdiag
