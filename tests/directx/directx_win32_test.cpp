// The probe and the gate against Wine's own diagnostic provider and system
// files. Wine reports Windows NT 6.1 to this program, so the gate here lets
// everything through; the cases that need an older Windows run in a child
// program whose Windows version is set to XP.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "directx/directx_gate_message.h"
#include "directx/directx_gate_run_win32.h"
#include "directx/directx_gate_win32.h"
#include "directx/directx_probe.h"
#include "directx/directx_probe_win32.h"
#include "directx/directx_version.h"
#include "common/unique_any_win32.h"
#include "image/exe_block.h"
#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/game_run_win32.h"
#include "tests/directx/probe_seams_win32.h"

using namespace kesh;

namespace {

constexpr char kChildName[] = "directx_xp_child.exe";

using testkit::ThisProgramFolder;

std::string SystemFile(const char* name) {
    char directory[MAX_PATH] = "";
    GetSystemDirectoryA(directory, sizeof directory);
    return std::string(directory) + "\\" + name;
}

// Wine reads a per-program Windows version when the program starts.
void SetWindowsVersionFor(const char* exeName, const char* version) {
    const std::string key = std::string("Software\\Wine\\AppDefaults\\") + exeName;
    UniqueRegistryKey handle;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             handle.put(), nullptr));
    const LONG set = RegSetValueExA(handle.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                                    static_cast<DWORD>(lstrlenA(version) + 1));
    ASSERT_EQ(ERROR_SUCCESS, set);
}

std::map<std::string, std::string> ReadResults(const std::string& path) {
    std::map<std::string, std::string> results;
    for (const std::string& line : testkit::ReadLines(path)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) results[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return results;
}

}  // namespace

TEST(DirectXGateOnNt6, PassesWithoutDetection) {
    OSVERSIONINFOA os = {};
    os.dwOSVersionInfoSize = sizeof os;
    ASSERT_TRUE(GetVersionExA(&os));
    ASSERT_GE(os.dwMajorVersion, 6u) << "this program is expected to run as Wine's default NT 6.1";

    int calls = 0;
    EXPECT_TRUE(RunDirectXGate(test::CountingRealPlatform(&calls), 0));
    EXPECT_EQ(0, calls);
    EXPECT_TRUE(g_ExeBlock.CheckDirectX(0));
    EXPECT_EQ(0u, g_dwDirectXVersion);
    EXPECT_STREQ("", g_szDirectXVersionText);
}

TEST(ReadFileVersion, RealVersionResources) {
    const std::string child = ThisProgramFolder() + kChildName;
    const std::string self = ThisProgramFolder() + "directx_win32_test.exe";
    struct Case {
        const char* why;
        std::string path;
        HRESULT result;
        uint64_t version;
    };
    const Case cases[] = {
        // File and product versions differ there: the file version is taken.
        {"resource built with the child", child, S_OK, MakeFileVersion(4, 8, 65535, 400)},
        {"no version resource", self, E_FAIL, 0},
        {"no such file", ThisProgramFolder() + "no_such_file.dll", E_FAIL, 0},
        {"folder", ThisProgramFolder(), E_FAIL, 0},
        {"empty path", "", E_FAIL, 0},
        {"Wine's d3d9", SystemFile("d3d9.dll"), S_OK, MakeFileVersion(5, 3, 1, 904)},
    };
    for (const Case& c : cases) {
        uint64_t version = 0x1111;
        EXPECT_EQ(c.result, ReadFileVersion(c.path.c_str(), &version)) << c.why;
        EXPECT_EQ(c.result == S_OK ? c.version : 0x1111u, version) << c.why;
    }
    uint64_t version = 0;
    EXPECT_EQ(E_INVALIDARG, ReadFileVersion(nullptr, &version));
    EXPECT_EQ(E_INVALIDARG, ReadFileVersion(child.c_str(), nullptr));
}

TEST(DirectXProbeOnWine, ProviderAndFilesReport90c) {
    DWORD packed = 0;
    char text[10] = "#";
    EXPECT_EQ(S_OK, ProbeDirectXVersion(&packed, text, sizeof text));
    EXPECT_EQ(0x90003u, packed);
    EXPECT_STREQ("9.0c", text);

    DWORD major = 0, minor = 7;
    char letter = ' ';
    EXPECT_EQ(S_OK, QueryDiagnosticVersion(&major, &minor, &letter));
    EXPECT_EQ(9u, major);
    EXPECT_EQ(0u, minor);
    EXPECT_EQ('c', letter);

    // The query leaves this thread's COM as it found it: uninitialised, so a
    // new initialisation is a first one again.
    const HRESULT again = CoInitialize(nullptr);
    EXPECT_EQ(S_OK, again);
    if (SUCCEEDED(again)) CoUninitialize();
}

TEST(DirectXProbeOnWine, QueryKeepsACallersComInitialisation) {
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    DWORD major = 0;
    EXPECT_EQ(S_OK, QueryDiagnosticVersion(&major, nullptr, nullptr));
    EXPECT_EQ(9u, major);
    // Still initialised: the caller's own initialisation was not undone.
    EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
    CoUninitialize();
    CoUninitialize();
}

TEST(DirectXProbeOnWine, FileTableOnWinesFiles) {
    DWORD major = 0, minor = 0;
    char letter = '?';
    EXPECT_EQ(S_OK, ProbeFileVersionTable(&major, &minor, &letter));
    EXPECT_EQ(9u, major);
    EXPECT_EQ(0u, minor);
    EXPECT_EQ(' ', letter);

    // Without d3d9.dll the rows decide. Wine's ddraw, d3d8, dplayx 5.3.1.904,
    // dinput 5.1.2600.881 and dpnet 5.3.0.900 reach row 15: 8.2.
    uint32_t rowMajor = 0, rowMinor = 0;
    letter = '?';
    EXPECT_EQ(kResultOk, ProbeFileVersionTable(test::RealPlatformHiding({"d3d9.dll"}), &rowMajor, &rowMinor, &letter));
    EXPECT_EQ(8u, rowMajor);
    EXPECT_EQ(2u, rowMinor);
    EXPECT_EQ(' ', letter);

    // Without d3dx9_31.dll the provider's 9.0c does not stand.
    uint32_t packed = 0;
    char text[10] = "";
    EXPECT_EQ(kResultOk, ProbeDirectXVersion(test::RealPlatformHiding({"D3DX9_31.DLL"}), &packed, text, 10));
    EXPECT_EQ(0x90000u, packed);
    EXPECT_STREQ("9.0", text);
}

TEST(DirectXGateOnXp, RealProbeRealBox) {
    const std::string folder = ThisProgramFolder();
    const std::string results = folder + "directx_xp_child.results";
    DeleteFileA(results.c_str());
    SetWindowsVersionFor(kChildName, "winxp");

    testkit::LaunchOptions child;
    child.program = folder + kChildName;
    child.commandLine = "\"" + results + "\"";
    child.currentFolder = folder;
    // A guard against a box nobody closes, not a measure of speed.
    child.timeoutMs = 300000;
    const testkit::RunWithBoxes run = testkit::RunAndReadBoxes(child, {kDirectXGateCaption});
    const std::vector<testkit::SeenMessageBox>& boxes = run.boxes;

    ASSERT_TRUE(run.started) << child.program;
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    std::map<std::string, std::string> seen = ReadResults(results);
    EXPECT_EQ("2 5.1", seen["os"]);
    EXPECT_EQ("0 90003 \"9.0c\"", seen["probe"]);
    EXPECT_EQ("0 9.0[c]", seen["diagnostic"]);
    EXPECT_EQ("9.0[ ]", seen["table"]);
    EXPECT_EQ("8.2[ ]", seen["table_without_d3d9"]);
    EXPECT_EQ("true 589827 \"9.0c\"", seen["gate"]);
    EXPECT_EQ("true 589824 \"9.0\"", seen["gate_without_d3dx9_suppressed"]);
    EXPECT_EQ("false 589824 \"9.0\"", seen["gate_without_d3dx9"]);
    EXPECT_EQ("1", seen["done"]);

    // Exactly one box: the passing and the suppressed gate showed none.
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("DirectX Error", boxes[0].caption);
    EXPECT_EQ("DirectX 9.0 installed (589824). Requires DirectX 9.0c (October 2006) or later.", boxes[0].text);
    DeleteFileA(results.c_str());
}
