/*
 * Runs the DirectX gate. Exempt systems pass at once; on other systems the version is probed and
 * stored in the process-wide globals. The error box is shown only when the version is below the
 * requirement and the caller does not suppress it.
 */
#include "directx/directx_gate_win32.h"

#include "directx/directx_gate_message.h"
#include "directx/directx_gate_run_win32.h"
#include "directx/directx_platform_win32.h"
#include "directx/directx_probe.h"

DWORD g_dwDirectXVersion = 0;
char g_szDirectXVersionText[10] = "";

namespace kesh {

namespace {

// GetVersionExA reads dwOSVersionInfoSize to know which version record it was given.
static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record's size field");

// Windows NT 6 and later are let through without asking for DirectX.
bool IsExemptSystem() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 6;
}

}  // namespace

bool RunDirectXGate(const DirectXPlatform& platform, unsigned char suppress) {
    // On an exempt system the probe never runs, so the globals stay 0 and empty.
    if (IsExemptSystem()) return true;

    uint32_t packed = 0;
    const HResult probe = ProbeDirectXVersion(platform, &packed, g_szDirectXVersionText, sizeof g_szDirectXVersionText);
    g_dwDirectXVersion = packed;

    char message[kDirectXGateMessageSize];
    FormatDirectXGateMessage(message, probe, packed, g_szDirectXVersionText);
    // The message is formatted before the decision, so it exists even on runs that pass or are
    // suppressed.
    if (DecideDirectXGate(packed, suppress != 0) != DirectXGateOutcome::Refuse) return true;

    MessageBoxA(nullptr, message, kDirectXGateCaption, MB_ICONERROR);
    return false;
}

bool RunDirectXGate(unsigned char suppress) { return RunDirectXGate(RealDirectXPlatform(), suppress); }

}  // namespace kesh
