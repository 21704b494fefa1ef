// Started by directx_win32_test under its own executable name, for which the
// test sets Wine's Windows version to XP: the gate then really asks for the
// DirectX version. Writes what it saw, one "key=value" line each, to the file
// named by its argument; the parent reads the box it shows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "directx/directx_gate_run_win32.h"
#include "directx/directx_gate_win32.h"
#include "directx/directx_platform_win32.h"
#include "directx/directx_probe.h"
#include "directx/directx_probe_win32.h"
#include "image/exe_block.h"
#include "tests/directx/probe_seams_win32.h"

namespace {

std::string Hex(unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%lX", value);
    return buffer;
}

std::string Triple(unsigned long major, unsigned long minor, char letter) {
    return std::to_string(major) + "." + std::to_string(minor) + "[" + letter + "]";
}

std::string Gate(bool passed) {
    return std::string(passed ? "true" : "false") + " " + std::to_string(g_dwDirectXVersion) + " \"" +
           g_szDirectXVersionText + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 3;
    auto put = [out](const char* key, const std::string& value) {
        std::fprintf(out, "%s=%s\n", key, value.c_str());
        std::fflush(out);
    };

    OSVERSIONINFOA os = {};
    os.dwOSVersionInfoSize = sizeof os;
    GetVersionExA(&os);
    put("os", std::to_string(os.dwPlatformId) + " " + std::to_string(os.dwMajorVersion) + "." +
                  std::to_string(os.dwMinorVersion));

    DWORD packed = 0xDEADBEEF;
    char text[10] = "#";
    const HRESULT probe = ProbeDirectXVersion(&packed, text, sizeof text);
    put("probe", Hex(static_cast<unsigned long>(probe)) + " " + Hex(packed) + " \"" + text + "\"");

    DWORD major = 77, minor = 77;
    char letter = '?';
    const HRESULT diagnostic = QueryDiagnosticVersion(&major, &minor, &letter);
    put("diagnostic", Hex(static_cast<unsigned long>(diagnostic)) + " " + Triple(major, minor, letter));

    major = minor = 77;
    letter = '?';
    ProbeFileVersionTable(&major, &minor, &letter);
    put("table", Triple(major, minor, letter));

    uint32_t tableMajor = 77, tableMinor = 77;
    letter = '?';
    kesh::ProbeFileVersionTable(kesh::test::RealPlatformHiding({"d3d9.dll"}), &tableMajor, &tableMinor, &letter);
    put("table_without_d3d9", Triple(tableMajor, tableMinor, letter));

    put("gate", Gate(g_ExeBlock.CheckDirectX(0)));

    const kesh::DirectXPlatform withoutD3dx9 = kesh::test::RealPlatformHiding({"d3dx9_31.dll"});
    put("gate_without_d3dx9_suppressed", Gate(kesh::RunDirectXGate(withoutD3dx9, 1)));
    // This one shows the box; the parent reads and closes it.
    put("gate_without_d3dx9", Gate(kesh::RunDirectXGate(withoutD3dx9, 0)));

    put("done", "1");
    std::fclose(out);
    return 0;
}
