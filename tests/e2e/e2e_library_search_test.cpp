// Where the game's libraries are found while it runs, as games expect of
// Windows: a library the game ships beside its executable is found by its
// plug-ins' imports and by bare-name loads at run time; the pack's copy comes
// first for a plug-in's import; the folder the game was started from never
// supplies a library the plug-ins load. A sealed game runs only what it
// carries. The plug-in folders beside the work folder are searched only in a
// TEMP that nobody but the player may write.
//
// keshhelper.dll stands for what plug-ins load themselves (an audio or
// physics library): the launcher never names it. Every stand-in logs the
// full path it was loaded from, so that the pack's copy and one placed
// elsewhere tell apart; a copy that is loaded runs its code (it logs from
// its entry point), so a load under Wine counts as it would on Windows.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/account_sids_win32.h"
#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"
#include "tests/e2e/e2e_support_win32.h"
#include "tools/keshpack/commands/commands.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using testkit::ProgramBuilder;

constexpr char kHelper[] = "keshhelper.dll";
constexpr char kPlugin[] = "Plugin.dll";
constexpr char kConverter[] = "MeshMD2.dll";

// The core and a plug-in, and a model converter that the game does not
// carry (it is passed over when not found). The program asks the plug-in
// for its value, while the start folder is current, then prints text.
std::vector<uint8_t> ProgramListing(const char* text = "ran") {
    ProgramBuilder b;
    b.Display(1, 320, 200, 32).Title("Search");
    b.AddLibrary(1, "orvelcore.dll");
    b.AddLibrary(2, kPlugin);
    b.AddLibrary(3, kConverter);
    const uint32_t value = b.AddFunction(2, standin::kPluginValueExport);
    const uint32_t print = b.AddFunction(1, standin::kPrintExport);
    const uint32_t printed = b.AddString(text);
    b.Statement(1);
    b.CallAndCheck(value, 0);
    b.Statement(2);
    b.Code().PushString(printed);
    b.CallAndCheck(print, 1);
    return b.Write();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

// The folders a library was loaded from, in the order of the loads, as its
// stand-in logged them ("<name> load path='...'").
std::vector<std::string> LoadFolders(const std::vector<std::string>& log, const std::string& library) {
    const std::string marker = Lower(library) + " load path='";
    std::vector<std::string> folders;
    for (const std::string& line : log) {
        if (line.rfind(marker, 0) != 0) continue;
        std::string path = line.substr(marker.size());
        path = path.substr(0, path.rfind('\''));
        folders.push_back(Lower(path.substr(0, path.rfind('\\'))));
    }
    return folders;
}

// Where a test expects a library from.
enum class From { WorkFolder, GameFolder, StartFolder, Nowhere };

struct Folders {
    const Scratch& s;
    std::string start;  // where the game is started from

    std::vector<std::string> Of(From from) const {
        switch (from) {
            case From::WorkFolder: return {Lower(s.temp + "\\keshdata")};
            case From::GameFolder: return {Lower(s.game)};
            case From::StartFolder: return {Lower(start)};
            case From::Nowhere: break;
        }
        return {};
    }
};

bool Copy(const std::string& from, const std::string& folder, const std::string& name) {
    return CopyFileA(from.c_str(), (folder + "\\" + name).c_str(), FALSE) != FALSE;
}

// How the plug-in reaches keshhelper.dll.
enum class Reach {
    Import,       // a static import, resolved when the plug-in loads
    Constructor,  // LoadLibraryA by bare name in its Constructor, the work folder current
    WhileItRuns,  // LoadLibraryA by bare name while the program runs, the start folder current
};

TEST(EndToEndLibrarySearch, ALibraryBesideTheGameIsFoundAndNeverOneInTheStartFolder) {
    struct Case {
        const char* why;
        Reach reach;
        bool inPack;         // the game carries keshhelper.dll
        bool besideGame;     // a copy lies beside the game executable
        bool inStartFolder;  // the game is started from another folder, which holds a copy
        bool pluginBeside;   // the plug-in lies beside the game instead of in the pack
        From from;
        const char* box;  // the link's message, "" for none
    };
    const Case cases[] = {
        {"a static import of a library the game carries", Reach::Import, true, false, false, false, From::WorkFolder,
         ""},
        {"a bare-name load of a library the game carries", Reach::Constructor, true, false, false, false,
         From::WorkFolder, ""},
        {"a static import, a different copy beside the game: the pack's, beside the plug-in, comes first",
         Reach::Import, true, true, false, false, From::WorkFolder, ""},
        {"a bare-name load, a different copy beside the game: the game's folder comes first, as on Windows",
         Reach::Constructor, true, true, false, false, From::GameFolder, ""},
        {"a static import of a library shipped beside the game", Reach::Import, false, true, false, false,
         From::GameFolder, ""},
        {"a bare-name load of a library shipped beside the game", Reach::Constructor, false, true, false, false,
         From::GameFolder, ""},
        {"a bare-name load while the program runs, of a library shipped beside the game", Reach::WhileItRuns, false,
         true, false, false, From::GameFolder, ""},
        {"a plug-in found beside the game resolves its import beside itself", Reach::Import, false, true, false, true,
         From::GameFolder, ""},
        {"started elsewhere: a static import takes the pack's copy, not the start folder's", Reach::Import, true, false,
         true, false, From::WorkFolder, ""},
        {"started elsewhere: a load while the program runs takes the pack's copy", Reach::WhileItRuns, true, false,
         true, false, From::WorkFolder, ""},
        {"started elsewhere: a static import of a library shipped beside the game", Reach::Import, false, true, true,
         false, From::GameFolder, ""},
        {"started elsewhere: a load while the program runs, of a library shipped beside the game", Reach::WhileItRuns,
         false, true, true, false, From::GameFolder, ""},
        {"started elsewhere: a static import is never resolved from the start folder", Reach::Import, false, false,
         true, false, From::Nowhere, "Failed to load DLL (2: Plugin.dll)"},
        {"started elsewhere: a load while the program runs never looks in the current folder", Reach::WhileItRuns,
         false, false, true, false, From::Nowhere, ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch s("search_" + std::to_string(++number));
        const Folders folders{s, c.inStartFolder ? s.root + "\\start" : s.game};
        const std::string plugin = StandInPath(c.reach == Reach::Import ? "standin_importer" : "standin_plugin");
        std::vector<pack::FileEntry> entries = {{"_virtual.dat", ProgramListing()},
                                                FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
        if (!c.pluginBeside) entries.push_back(FileEntryOf(kPlugin, plugin));
        if (c.inPack) entries.push_back(FileEntryOf(kHelper, StandInPath("keshhelper")));
        if (c.pluginBeside) {
            ASSERT_TRUE(Copy(plugin, s.game, kPlugin));
        }
        if (c.besideGame) {
            ASSERT_TRUE(Copy(StandInPath("keshhelper"), s.game, kHelper));
        }
        if (c.inStartFolder) {
            ASSERT_TRUE(CreateDirectoryA(folders.start.c_str(), nullptr));
            ASSERT_TRUE(Copy(StandInPath("keshhelper"), folders.start, kHelper));
        }
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteGame(exe, entries));

        std::vector<std::pair<std::string, std::string>> environment;
        if (c.reach == Reach::Constructor) environment.emplace_back("KESH_STANDIN_LOADLIB:plugin.dll", kHelper);
        if (c.reach == Reach::WhileItRuns) environment.emplace_back("KESH_STANDIN_RUNLOADLIB:plugin.dll", kHelper);
        const auto run = RunAndReadBoxes(GameOptions(s, exe, "", folders.start, environment), {"Error"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(*c.box == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.box}, BoxTexts(run));

        const auto log = ReadLines(s.log);
        EXPECT_EQ(folders.Of(c.from), LoadFolders(log, kHelper));
        if (c.reach != Reach::Import) {
            const char* call = c.reach == Reach::Constructor ? "LoadLibrary" : "RunLoadLibrary";
            EXPECT_TRUE(AnyLineContains(log, std::string(call) + " name='" + kHelper +
                                                 (c.from == From::Nowhere ? "' result=null" : "' result=ok")));
        }
        EXPECT_EQ(*c.box == 0, AnyLineContains(log, "StandInPrint text='ran'")) << "the program runs when linked";
        // After a failed link the libraries loaded stay loaded, and so do their files.
        if (*c.box == 0) {
            EXPECT_TRUE(FolderEntries(s.temp).empty());
        }
    }
}

// Who may write into TEMP, the folder that holds the plug-in folders: the
// player, SYSTEM and the Administrators alone, or everyone besides. Under
// Wine the list becomes the folder's permission bits.
void SetTempAccess(const std::string& temp, bool everyoneMayWrite) {
    std::vector<BYTE> world(SECURITY_MAX_SID_SIZE);
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    ASSERT_TRUE(InitializeSid(world.data(), &worldAuthority, 1));
    *GetSidSubAuthority(world.data(), 0) = SECURITY_WORLD_RID;
    const std::vector<std::vector<BYTE>> full = {CurrentUserSid(), LocalSystemSid(), AdministratorsSid()};
    std::vector<BYTE> acl(1024);
    ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl.data()), static_cast<DWORD>(acl.size()), ACL_REVISION));
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    for (const std::vector<BYTE>& sid : full) {
        ASSERT_FALSE(sid.empty());
        ASSERT_TRUE(AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, inherit, FILE_ALL_ACCESS,
                                          const_cast<BYTE*>(sid.data())));
    }
    if (everyoneMayWrite) {
        ASSERT_TRUE(AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, inherit,
                                          FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE, world.data()));
    }
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetNamedSecurityInfoA(const_cast<char*>(temp.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<PACL>(acl.data()), nullptr));
    // What the system now says of the folder: whether everyone may add a file.
    PACL read = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetNamedSecurityInfoA(temp.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &read,
                                    nullptr, &descriptor));
    const UniqueLocalMemory held(descriptor);
    bool everyoneWrites = false;
    ACL_SIZE_INFORMATION size = {};
    ASSERT_TRUE(read != nullptr && GetAclInformation(read, &size, sizeof size, AclSizeInformation));
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(read, i, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (allowed->Mask & FILE_ADD_FILE) != 0 &&
            EqualSid(const_cast<DWORD*>(&allowed->SidStart), world.data())) {
            everyoneWrites = true;
        }
    }
    ASSERT_EQ(everyoneMayWrite, everyoneWrites) << "the test's TEMP is not what the case needs";
}

// A game as a game maker builds it with keshpack: the program, the core, the
// plug-in; sealed or not.
void BuildGame(const Scratch& s, const std::string& output, const std::vector<std::string>& options,
               const char* text = "ran") {
    const std::string source = s.root + "\\source";
    CreateDirectoryA(source.c_str(), nullptr);
    const std::string image = source + "\\" + text + ".dat";
    ASSERT_TRUE(WriteBytes(image, ProgramListing(text)));
    std::vector<std::string> args = {"build", "--image", image, "--output", output, "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(),
                {"orvelcore.dll=" + StandInPath("standin_core"), "Plugin.dll=" + StandInPath("standin_plugin")});
    std::ostringstream out, err;
    ASSERT_EQ(0, keshpack::RunKeshpack(args, out, err)) << err.str();
}

TEST(EndToEndLibrarySearch, ASealedGameRunsOnlyWhatItCarriesAndAnUnsealedOneTakesTheOverrides) {
    // What lies around the game that it did not ship in its pack.
    enum class Placed { PluginInStartFolder, PluginBesideGame, PackFileBesideGame, HelperBesideGame, ConverterInTemp };
    struct Case {
        const char* why;
        Placed placed;
        From unsealed;  // where the placed library comes from when the game is not sealed
    };
    const Case cases[] = {
        {"a library the program names, in the folder the game is started from", Placed::PluginInStartFolder,
         From::StartFolder},
        {"a library the program names, beside the game", Placed::PluginBesideGame, From::GameFolder},
        {"a pack file beside the game", Placed::PackFileBesideGame, From::Nowhere},
        {"a library the plug-in loads by bare name, beside the game", Placed::HelperBesideGame, From::GameFolder},
        {"a converter the program names, in the plug-in folder of the player's own TEMP", Placed::ConverterInTemp,
         From::Nowhere},
    };
    int number = 0;
    for (const Case& c : cases) {
        for (const bool sealed : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (sealed ? ", sealed" : ", not sealed"));
            Scratch s("sealed_" + std::to_string(++number));
            const bool elsewhere = c.placed == Placed::PluginInStartFolder;
            const Folders folders{s, elsewhere ? s.root + "\\start" : s.game};
            const std::string exe = s.game + "\\game.exe";
            std::vector<std::string> options = {"--launcher", LauncherPath()};
            if (sealed) options.push_back("--sealed");
            BuildGame(s, exe, options);
            if (HasFatalFailure()) return;

            std::vector<std::pair<std::string, std::string>> environment;
            const std::string plugins = s.temp + "\\plugins-user";
            switch (c.placed) {
                case Placed::PluginInStartFolder:
                    ASSERT_TRUE(CreateDirectoryA(folders.start.c_str(), nullptr));
                    ASSERT_TRUE(Copy(StandInPath("standin_plugin"), folders.start, kPlugin));
                    break;
                case Placed::PluginBesideGame: ASSERT_TRUE(Copy(StandInPath("standin_plugin"), s.game, kPlugin)); break;
                case Placed::PackFileBesideGame:
                    BuildGame(s, s.game + "\\game.pck", {"--external"}, "the pack file ran");
                    if (HasFatalFailure()) return;
                    break;
                case Placed::HelperBesideGame:
                    ASSERT_TRUE(Copy(StandInPath("keshhelper"), s.game, kHelper));
                    environment.emplace_back("KESH_STANDIN_LOADLIB:plugin.dll", kHelper);
                    break;
                case Placed::ConverterInTemp:
                    SetTempAccess(s.temp, false);
                    if (HasFatalFailure()) return;
                    ASSERT_TRUE(CreateDirectoryA(plugins.c_str(), nullptr));
                    ASSERT_TRUE(Copy(StandInPath("standin_plugin"), plugins, kConverter));
                    break;
            }
            const auto run = RunAndReadBoxes(GameOptions(s, exe, "", folders.start, environment), {"Error"});
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(0u, run.exitCode);
            EXPECT_EQ(std::vector<std::string>{}, BoxTexts(run));
            const auto log = ReadLines(s.log);
            // The program that ran: the one the game carries, or the pack file's.
            const bool packFileRan = !sealed && c.placed == Placed::PackFileBesideGame;
            EXPECT_TRUE(AnyLineContains(log, packFileRan ? "text='the pack file ran'" : "text='ran'"));
            EXPECT_FALSE(AnyLineContains(log, packFileRan ? "text='ran'" : "text='the pack file ran'"));

            const From from = sealed ? From::WorkFolder : c.unsealed;
            switch (c.placed) {
                case Placed::PluginInStartFolder:
                case Placed::PluginBesideGame: EXPECT_EQ(folders.Of(from), LoadFolders(log, kPlugin)); break;
                case Placed::PackFileBesideGame:
                    EXPECT_EQ(folders.Of(From::WorkFolder), LoadFolders(log, kPlugin));
                    break;
                case Placed::HelperBesideGame:
                    EXPECT_EQ(folders.Of(sealed ? From::Nowhere : from), LoadFolders(log, kHelper));
                    break;
                case Placed::ConverterInTemp:
                    EXPECT_EQ(sealed ? std::vector<std::string>{} : std::vector<std::string>{Lower(plugins)},
                              LoadFolders(log, kConverter));
                    break;
            }
            if (c.placed == Placed::ConverterInTemp) RemoveTree(plugins);
            EXPECT_TRUE(FolderEntries(s.temp).empty());
        }
    }
}

std::string WindowsTemp() {
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\temp";
}

TEST(EndToEndLibrarySearch, PluginFoldersAreSearchedOnlyWhereNobodyElseMayWrite) {
    enum class Temp { PlayersOwn, EveryoneMayWrite, WindowsTemp };
    struct Case {
        const char* why;
        Temp temp;
        bool loaded;
    };
    const Case cases[] = {
        {"a converter in the plug-in folder of the player's own TEMP is loaded", Temp::PlayersOwn, true},
        {"one in a TEMP that every user may write is not", Temp::EveryoneMayWrite, false},
        {"nor one in the Windows folder's temp", Temp::WindowsTemp, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        for (const char* folder : {"plugins-user", "plugins-licensed"}) {
            SCOPED_TRACE(std::string(c.why) + ", " + folder);
            Scratch s("plugin_folders_" + std::to_string(++number));
            const std::string exe = s.game + "\\game.exe";
            ASSERT_TRUE(WriteGame(exe, {{"_virtual.dat", ProgramListing()},
                                        FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
                                        FileEntryOf(kPlugin, StandInPath("standin_plugin"))}));
            if (c.temp != Temp::WindowsTemp) SetTempAccess(s.temp, c.temp == Temp::EveryoneMayWrite);
            if (HasFatalFailure()) return;
            const std::string holder = c.temp == Temp::WindowsTemp ? WindowsTemp() : s.temp;
            const std::string plugins = holder + "\\" + folder;
            CreateDirectoryA(plugins.c_str(), nullptr);
            ASSERT_TRUE(Copy(StandInPath("standin_plugin"), plugins, kConverter));

            testkit::LaunchOptions options = GameOptions(s, exe);
            if (c.temp == Temp::WindowsTemp) options.temp = s.root + "\\no such temp";
            const auto run = RunAndReadBoxes(options, {"Error"});
            RemoveTree(plugins);

            ASSERT_TRUE(run.finished);
            EXPECT_EQ(0u, run.exitCode);
            EXPECT_TRUE(run.boxes.empty()) << "a converter that is not found is passed over without a word";
            const auto log = ReadLines(s.log);
            EXPECT_EQ(c.loaded ? std::vector<std::string>{Lower(plugins)} : std::vector<std::string>{},
                      LoadFolders(log, kConverter));
            EXPECT_EQ(c.loaded, AnyLineContains(log, "meshmd2.dll Constructor"));
            EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='ran'"));
        }
    }
}

}  // namespace
