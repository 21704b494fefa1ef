/*
 * Builds platform tables over the real one for the Wine tests. One hides named system files from
 * version reads and leaves the rest of the real table in place; the other counts every call before
 * forwarding it. Because their own context slot carries the hiding list or the counter, the
 * forwarding code calls the real functions with real.context.
 */
#include "tests/directx/probe_seams_win32.h"

#include <windows.h>

#include "directx/directx_platform_win32.h"

namespace kesh::test {

namespace {

struct Hiding {
    std::vector<std::string> files;
};

HResult ReadUnlessHidden(void* context, const char* path, uint64_t* version) {
    const DirectXPlatform& real = RealDirectXPlatform();
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\') name = p + 1;
    for (const std::string& hidden : static_cast<Hiding*>(context)->files)
        if (lstrcmpiA(hidden.c_str(), name) == 0) return E_FAIL;
    return real.ReadFileVersion(real.context, path, version);
}

// Member points to a slot of the table; Args must be given to match that slot's parameters after
// the context. The counter goes up before forwarding, so failing calls count too.
template <auto Member, typename... Args>
auto Counted(void* context, Args... args) {
    ++*static_cast<int*>(context);
    const DirectXPlatform& real = RealDirectXPlatform();
    return (real.*Member)(real.context, args...);
}

}  // namespace

DirectXPlatform RealPlatformHiding(std::vector<std::string> hiddenFiles) {
    // Lives as long as the test program: the platform table refers to it.
    Hiding* hiding = new Hiding{std::move(hiddenFiles)};
    DirectXPlatform platform = RealDirectXPlatform();
    platform.context = hiding;
    platform.ReadFileVersion = ReadUnlessHidden;
    return platform;
}

DirectXPlatform CountingRealPlatform(int* calls) {
    DirectXPlatform platform;
    platform.context = calls;
    platform.InitializeCom = Counted<&DirectXPlatform::InitializeCom>;
    platform.UninitializeCom = Counted<&DirectXPlatform::UninitializeCom>;
    platform.CreateProvider = Counted<&DirectXPlatform::CreateProvider, DiagnosticObject*>;
    platform.InitializeProvider =
        Counted<&DirectXPlatform::InitializeProvider, DiagnosticObject, const DiagnosticInitRecord*>;
    platform.GetRootContainer = Counted<&DirectXPlatform::GetRootContainer, DiagnosticObject, DiagnosticObject*>;
    platform.GetChildContainer =
        Counted<&DirectXPlatform::GetChildContainer, DiagnosticObject, const char16_t*, DiagnosticObject*>;
    platform.GetProperty = Counted<&DirectXPlatform::GetProperty, DiagnosticObject, const char16_t*, DiagnosticValue*>;
    platform.Release = Counted<&DirectXPlatform::Release, DiagnosticObject>;
    platform.ReadFileVersion = Counted<&DirectXPlatform::ReadFileVersion, const char*, uint64_t*>;
    platform.GetSystemFolder = Counted<&DirectXPlatform::GetSystemFolder, char*, uint32_t>;
    return platform;
}

}  // namespace kesh::test
