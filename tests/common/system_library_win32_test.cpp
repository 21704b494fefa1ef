// Where a load by bare name, and the import of a library that the launcher
// loads by its full path, find a library, with the search set as launcher.exe
// sets it: each case in a child process started afresh from a game folder of
// its own (library_search_child_win32.cpp), with keshhelper.dll in some of
// the game's folder, the work folder, the importer's own folder and the
// folder the child is started in. The loader calls of an older system are
// stood in for by the child.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/build_paths_win32.h"
#include "testkit/launch_process_win32.h"
#include "testkit/scratch_folder.h"

namespace {

using kesh::testkit::LaunchAndWait;
using kesh::testkit::LaunchOptions;
using kesh::testkit::ScratchFolder;
using kesh::testkit::StandInPath;
using kesh::testkit::ThisProgramFolder;

// The folders of a case; each may hold a copy of keshhelper.dll.
enum Folder : unsigned { Game = 1, Work = 2, Own = 4, Current = 8 };

const char* NameOf(unsigned folder) {
    switch (folder) {
        case Game: return "game";
        case Work: return "work";
        case Own: return "own";
        case Current: return "current";
    }
    return "none";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

struct Case {
    const char* why;
    const char* system;  // "current", "no-add", "old"
    bool sealed;
    const char* when;  // "before", "run"
    bool import;       // else a bare-name load
    unsigned helperIn;
    unsigned from;  // 0: not found
};

// The folder the child printed, as a name of the case's folders.
std::string RunCase(const Case& c, int number) {
    ScratchFolder scratch("library_search_" + std::to_string(number));
    for (unsigned folder : {Game, Work, Own, Current}) {
        const std::string path = scratch.Path(NameOf(folder));
        EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        if (c.helperIn & folder) {
            EXPECT_TRUE(CopyFileA(StandInPath("keshhelper").c_str(), (path + "\\keshhelper.dll").c_str(), FALSE));
        }
    }
    const std::string child = scratch.Path("game\\library_search_child.exe");
    EXPECT_TRUE(CopyFileA((ThisProgramFolder() + "library_search_child.exe").c_str(), child.c_str(), FALSE));
    const std::string importer = scratch.Path("own\\importer.dll");
    EXPECT_TRUE(CopyFileA(StandInPath("standin_importer").c_str(), importer.c_str(), FALSE));

    LaunchOptions options;
    options.program = child;
    options.commandLine = std::string(c.system) + " " + (c.sealed ? "1" : "0") + " " + c.when + " \"" +
                          scratch.Path("work") + "\" " + (c.import ? "import \"" + importer + "\"" : "bare");
    options.currentFolder = scratch.Path("current");
    options.outputFile = scratch.Path("printed.txt");
    const auto result = LaunchAndWait(options);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    std::ifstream printed(options.outputFile);
    std::string line;
    std::getline(printed, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (unsigned folder : {Game, Work, Own, Current}) {
        if (Lower(line) == Lower(scratch.Path(NameOf(folder)))) return NameOf(folder);
    }
    return line;
}

TEST(SystemLibrary, TheRunSearchesTheGamesFolderTheWorkFolderAndTheSystemAlone) {
    const Case cases[] = {
        {"before the pack is checked, not the work folder", "current", false, "before", false, Work, 0},
        {"before the pack is checked, not the game's folder", "current", false, "before", false, Game, 0},
        {"for the run, the game's folder first", "current", false, "run", false, Game | Work, Game},
        {"then the work folder", "current", false, "run", false, Work, Work},
        {"never the current folder", "current", false, "run", false, Current, 0},
        {"sealed: not the game's folder", "current", true, "run", false, Game | Work, Work},
        {"sealed: a library only beside the game is not found", "current", true, "run", false, Game, 0},
        {"AddDllDirectory refused: the work folder all the same", "no-add", false, "run", false, Work, Work},
        {"AddDllDirectory refused: the game's folder first", "no-add", false, "run", false, Game | Work, Game},
        {"AddDllDirectory refused, sealed: not the game's folder", "no-add", true, "run", false, Game | Work, Work},
        {"an older loader: the game's folder first", "old", false, "run", false, Game | Work, Game},
        {"an older loader: then the work folder", "old", false, "run", false, Work, Work},
        {"an older loader: never the current folder", "old", false, "run", false, Current, 0},
        // Before the run an older loader is told SetDllDirectoryA(""), which
        // takes the current folder out on Windows; Wine keeps it, so that
        // case cannot be shown here.
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + " (" + c.system + ")");
        EXPECT_EQ(NameOf(c.from), RunCase(c, ++number));
    }
}

TEST(SystemLibrary, ALibraryTheLauncherLoadsImportsFromItsOwnFolderFirst) {
    const Case cases[] = {
        {"beside the importer first", "current", false, "run", true, Own | Game | Work, Own},
        {"then the game's folder", "current", false, "run", true, Game | Work, Game},
        {"then the work folder", "current", false, "run", true, Work, Work},
        {"never the current folder", "current", false, "run", true, Current, 0},
        {"sealed: not the game's folder", "current", true, "run", true, Game | Work, Work},
        {"sealed: a library only beside the game is not found", "current", true, "run", true, Game, 0},
        {"before the pack is checked: beside the importer", "current", false, "before", true, Own | Current, Own},
    };
    int number = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(NameOf(c.from), RunCase(c, ++number));
    }
}

}  // namespace
