// Where the game's libraries are found while it runs: the libraries a game
// carries, loaded by its plug-ins through a static import or by bare name at
// run time, come from the work folder; a file of the same name planted
// beside the game never does, nor a converter planted in the plug-in folders
// of the shared Windows temp.
//
// keshhelper.dll stands for what plug-ins load themselves (an audio or
// physics library): the launcher never names it, and it logs the full path
// it was loaded from, so the pack's copy and a planted one tell apart.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using testkit::ProgramBuilder;

constexpr char kHelper[] = "keshhelper.dll";

std::vector<uint8_t> ProgramListing(const char* plugin) {
    ProgramBuilder b;
    b.Display(1, 320, 200, 32).Title("Search");
    b.AddLibrary(1, "orvelcore.dll");
    b.AddLibrary(2, plugin);
    const uint32_t print = b.AddFunction(1, standin::kPrintExport);
    const uint32_t text = b.AddString("ran");
    b.Statement(1);
    b.Code().PushString(text);
    b.CallAndCheck(print, 1);
    return b.Write();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

// The folders keshhelper.dll was loaded from, in the order of the loads.
std::vector<std::string> HelperFolders(const std::vector<std::string>& log) {
    const std::string marker = std::string(kHelper) + " load path='";
    std::vector<std::string> folders;
    for (const std::string& line : log) {
        const size_t at = line.find(marker);
        if (at != 0) continue;
        std::string path = line.substr(marker.size());
        path = path.substr(0, path.rfind('\''));
        folders.push_back(Lower(path.substr(0, path.rfind('\\'))));
    }
    return folders;
}

// Where the test expects keshhelper.dll from.
enum class From { WorkFolder, GameFolder, Nowhere };

TEST(EndToEndLibrarySearch, ThePacksLibrariesAreFoundAndPlantedOnesNever) {
    struct Case {
        const char* why;
        bool staticImport;      // the plug-in imports the helper; else it loads it by bare name in its Constructor
        bool helperInPack;      // the game carries keshhelper.dll
        bool helperBesideGame;  // a copy lies beside the game, where the game was started
        bool pluginBesideGame;  // the plug-in lies beside the game instead of in the pack
        From from;
        const char* box;  // the link's message, "" for none
    };
    const Case cases[] = {
        {"a static import of a library the game carries", true, true, false, false, From::WorkFolder, ""},
        {"a bare-name load at run time of a library the game carries", false, true, false, false, From::WorkFolder, ""},
        {"a static import, a copy planted beside the game", true, true, true, false, From::WorkFolder, ""},
        {"a bare-name load, a copy planted beside the game", false, true, true, false, From::WorkFolder, ""},
        {"a static import of a library the game does not carry, planted beside the game", true, false, true, false,
         From::Nowhere, "Failed to load DLL (2: Plugin.dll)"},
        {"a bare-name load of a library the game does not carry, planted beside the game", false, false, true, false,
         From::Nowhere, ""},
        {"a plug-in found beside the game resolves its import beside itself", true, false, true, true, From::GameFolder,
         ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch s("search_" + std::to_string(++number));
        const std::string plugin = StandInPath(c.staticImport ? "standin_importer" : "standin_plugin");
        std::vector<pack::FileEntry> entries = {{"_virtual.dat", ProgramListing("Plugin.dll")},
                                                FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
        if (!c.pluginBesideGame) entries.push_back(FileEntryOf("Plugin.dll", plugin));
        if (c.helperInPack) entries.push_back(FileEntryOf(kHelper, StandInPath("keshhelper")));
        if (c.pluginBesideGame) {
            ASSERT_TRUE(CopyFileA(plugin.c_str(), (s.game + "\\Plugin.dll").c_str(), FALSE));
        }
        if (c.helperBesideGame) {
            ASSERT_TRUE(CopyFileA(StandInPath("keshhelper").c_str(), (s.game + "\\" + kHelper).c_str(), FALSE));
        }
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteGame(exe, entries));

        std::vector<std::pair<std::string, std::string>> environment;
        if (!c.staticImport) environment.emplace_back("KESH_STANDIN_LOADLIB:plugin.dll", kHelper);
        const auto run = RunAndReadBoxes(GameOptions(s, exe, "", "", environment), {"Error"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        std::vector<std::string> texts;
        for (const auto& box : run.boxes) texts.push_back(box.text);
        EXPECT_EQ(*c.box == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.box}, texts);

        const auto log = ReadLines(s.log);
        const std::vector<std::string> folders = HelperFolders(log);
        switch (c.from) {
            case From::WorkFolder: EXPECT_EQ(std::vector<std::string>{Lower(s.temp + "\\keshdata")}, folders); break;
            case From::GameFolder: EXPECT_EQ(std::vector<std::string>{Lower(s.game)}, folders); break;
            case From::Nowhere: EXPECT_EQ(std::vector<std::string>{}, folders); break;
        }
        if (!c.staticImport) {
            EXPECT_TRUE(AnyLineContains(log, std::string("LoadLibrary name='") + kHelper +
                                                 (c.from == From::Nowhere ? "' result=null" : "' result=ok")));
        }
        EXPECT_EQ(*c.box == 0, AnyLineContains(log, "StandInPrint text='ran'")) << "the program runs when linked";
        // After a failed link the libraries loaded stay loaded, and so do their files.
        if (*c.box == 0) {
            EXPECT_TRUE(FolderEntries(s.temp).empty());
        }
    }
}

std::vector<pack::FileEntry> GameListingAConverterItDoesNotCarry() {
    return {{"_virtual.dat", ProgramListing("MeshMD2.dll")}, FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
}

std::string WindowsTemp() {
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\temp";
}

// The plug-in folders beside the work folder belong to the player in the
// player's own TEMP, and to anyone in the Windows folder's temp.
TEST(EndToEndLibrarySearch, PluginFoldersAreSearchedInThePlayersOwnTempOnly) {
    struct Case {
        const char* why;
        bool sharedTemp;  // TEMP cannot be used: the run falls back to the Windows folder's temp
        bool loaded;
    };
    const Case cases[] = {
        {"a converter in the player's own TEMP's plugins-user is loaded", false, true},
        {"a converter in the Windows folder's temp\\plugins-user is not", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch s(std::string("plugin_folders_") + (c.sharedTemp ? "shared" : "own"));
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteGame(exe, GameListingAConverterItDoesNotCarry()));
        const std::string holder = c.sharedTemp ? WindowsTemp() : s.temp;
        const std::string plugins = holder + "\\plugins-user";
        CreateDirectoryA(plugins.c_str(), nullptr);
        const std::string converter = plugins + "\\MeshMD2.dll";
        ASSERT_TRUE(CopyFileA(StandInPath("standin_plugin").c_str(), converter.c_str(), FALSE));

        testkit::LaunchOptions options = GameOptions(s, exe);
        if (c.sharedTemp) options.temp = s.root + "\\no such temp";
        const auto run = RunAndReadBoxes(options, {"Error"});
        DeleteFileA(converter.c_str());
        RemoveDirectoryA(plugins.c_str());

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_TRUE(run.boxes.empty()) << "a converter that is not found is passed over without a word";
        const auto log = ReadLines(s.log);
        EXPECT_EQ(c.loaded, AnyLineContains(log, "meshmd2.dll load"));
        EXPECT_EQ(c.loaded, AnyLineContains(log, "meshmd2.dll Constructor"));
        EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='ran'"));
    }
}

}  // namespace
