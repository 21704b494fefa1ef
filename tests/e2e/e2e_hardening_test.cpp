// What a player's machine may hold that the game did not put there: a
// library planted beside the game under a system library's name.
//
// Under Wine the planted version.dll is loaded all the same, because Wine's
// own user32 imports that library (Windows' does not); what shows whether
// the launcher used it is whether its functions were called by the game:
// the planted file records every call of the ANSI functions, which only the
// launcher makes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_any_win32.h"
#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using testkit::ProgramBuilder;

// Lists the 3D plug-in, so that on an older system the DirectX gate probes
// file versions (which needs the version-information library) and decides.
std::vector<pack::FileEntry> GameLoadingTheDirectXGate() {
    ProgramBuilder b;
    b.Display(1, 320, 200, 32).Title("Planted");
    b.AddLibrary(1, "orvelcore.dll");
    b.AddLibrary(2, "OrvelBasic3DDebug.dll");
    const uint32_t print = b.AddFunction(1, standin::kPrintExport);
    const uint32_t text = b.AddString("ran");
    b.Statement(1);
    b.Code().PushString(text);
    b.CallAndCheck(print, 1);
    return {{"_virtual.dat", b.Write()},
            FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
            FileEntryOf("OrvelBasic3DDebug.dll", StandInPath("standin_plugin"))};
}

// Wine prefers its own copy of a system library unless told otherwise for
// the program: the override makes a file beside the game count as it would
// on Windows.
void SetAppDefault(const std::string& exeName, const char* subKey, const char* name, const char* value) {
    std::string key = "Software\\Wine\\AppDefaults\\" + exeName;
    if (subKey != nullptr) key += std::string("\\") + subKey;
    UniqueRegistryKey handle;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             handle.put(), nullptr));
    const LONG set = RegSetValueExA(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                    static_cast<DWORD>(lstrlenA(value) + 1));
    ASSERT_EQ(ERROR_SUCCESS, set);
}

std::string PlantedVersionLibrary() { return testkit::ThisProgramFolder() + "..\\standins\\planted\\version.dll"; }

struct PlantedCase {
    const char* why;
    const char* exeName;
    const char* windowsVersion;  // null: Wine's default, NT 6.1, where the gate asks for nothing
};

TEST(EndToEndHardening, PlantedVersionLibraryBesideTheGameIsNeverLoaded) {
    const PlantedCase cases[] = {
        {"the launcher starts without it", "plantednt6.exe", nullptr},
        {"the DirectX gate reads file versions through the system's copy", "plantedxp.exe", "winxp"},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch s(std::string("planted_") + c.exeName);
        const std::string exe = s.game + "\\" + c.exeName;
        ASSERT_TRUE(WriteGame(exe, GameLoadingTheDirectXGate()));
        const std::string planted = s.game + "\\version.dll";
        ASSERT_TRUE(CopyFileA(PlantedVersionLibrary().c_str(), planted.c_str(), FALSE));
        SetAppDefault(c.exeName, "DllOverrides", "version", "native,builtin");
        if (c.windowsVersion != nullptr) SetAppDefault(c.exeName, nullptr, "Version", c.windowsVersion);

        const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error", "DirectX Error"});
        const auto errors = run.BoxesCaptioned("Error");
        const auto directX = run.BoxesCaptioned("DirectX Error");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_FALSE(Exists(planted + ".calls")) << "the game called into the planted library";
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(directX.empty()) << "Wine's DirectX reports 9.0c: the gate lets the run go on";
        EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='ran'"));
    }
}

// A temp folder where nothing can be created: the first refusal ends the
// search for a work folder name, the player is told which folder and why,
// and no work folder is made anywhere else (the game's folder above all).
TEST(EndToEndReadOnlyTemp, TheBoxNamesTheFolderAndNothingIsMadeElsewhere) {
    char readOnly[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("KESH_READONLY_TEMP", readOnly, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "run through ctest, which mounts the read-only TEMP";
    Scratch s("readonly_temp");
    s.temp = readOnly;
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, GameLoadingTheDirectXGate()));

    const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error"});
    const auto& boxes = run.boxes;
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[0].text.find(readOnly)) << boxes[0].text;
    EXPECT_FALSE(Exists(s.log)) << "nothing of the game ran";
    EXPECT_EQ(std::vector<std::string>{"game.exe"}, FolderEntries(s.game));
    EXPECT_TRUE(FolderEntries(readOnly).empty());
}

}  // namespace
