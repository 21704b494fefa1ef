// A game in a folder, or with a TEMP, whose name the ANSI code page cannot
// hold (kanji under code page 1252, the test prefix's): the launcher works
// through the short (8.3) names that the file system gives such folders, so
// the game runs, its work folder lies in its own TEMP and nothing is left.
//
// Wine gives every file and folder a short name, on every drive; the case
// of a folder without one is shown by the box's own test
// (tests/launcher/system_paths_win32_test.cpp) through the choice's seam.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using testkit::ShortPathOf;
using testkit::Utf8FromWide;
using testkit::WideFromAnsi;
using testkit::WideFromUtf8;

const std::wstring kKanjiFolder = L"\x65E5\x672C\x8A9E\x306E\x30D5\x30A9\x30EB\x30C0";  // "Japanese folder"
const std::wstring kKanjiExe = L"\x30B2\x30FC\x30E0.exe";                               // "game"

std::vector<pack::FileEntry> PrintingGame() {
    return {{"_virtual.dat", testkit::PrintingProgram("Paths", "ran", 1)},
            FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
}

bool IsAscii(const std::wstring& text) {
    for (const wchar_t c : text)
        if (c > 0x7F) return false;
    return true;
}

// The form the game should see: the path itself when it is plain, else the
// short folders with the plain last part, else the whole short form.
std::string ExpectedForm(const std::wstring& path) {
    if (IsAscii(path)) return Utf8FromWide(path);
    const size_t separator = path.rfind(L'\\');
    const std::wstring last = path.substr(separator + 1);
    if (IsAscii(last)) return ShortPathOf(path.substr(0, separator)) + "\\" + Utf8FromWide(last);
    return ShortPathOf(path);
}

// The text between "key='" and the next "'" of the first line that has it.
std::string LoggedText(const std::vector<std::string>& log, const std::string& key) {
    const std::string open = key + "='";
    for (const std::string& line : log) {
        const size_t at = line.find(open);
        if (at == std::string::npos) continue;
        const size_t begin = at + open.size();
        const size_t end = line.find('\'', begin);
        if (end != std::string::npos) return line.substr(begin, end - begin);
    }
    return "";
}

std::string WindowsTemp() {
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\temp";
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && lstrcmpiA(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}

// Removes the kanji folders by their short names, which the scratch
// folder's own ANSI removal could not name.
struct KanjiFolders {
    std::vector<std::string> shortPaths;
    ~KanjiFolders() {
        for (const std::string& path : shortPaths) RemoveTree(path);
    }
};

struct PathCase {
    const char* why;
    std::wstring gameFolder;  // below the scratch root
    std::wstring exeName;
    std::wstring tempFolder;  // below the scratch root
    bool makeTemp;            // false: a TEMP that does not exist
};

TEST(EndToEndPaths, GameAndTempNamedInKanjiRunThroughShortNames) {
    const std::vector<PathCase> cases = {
        {"a game in a kanji folder", L"game\\" + kKanjiFolder, L"game.exe", L"temp", true},
        {"a game named in kanji", L"game\\" + kKanjiFolder, kKanjiExe, L"temp", true},
        {"a kanji TEMP", L"game", L"game.exe", L"temp\\" + kKanjiFolder, true},
        {"both", L"game\\" + kKanjiFolder, kKanjiExe, L"temp\\" + kKanjiFolder, true},
        {"a kanji TEMP that does not exist: the Windows folder's temp", L"game", L"game.exe", L"temp\\" + kKanjiFolder,
         false},
    };
    int number = 0;
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch s("paths" + std::to_string(++number));
        const std::wstring root = WideFromAnsi(s.root);
        const std::wstring game = root + L"\\" + c.gameFolder;
        const std::wstring temp = root + L"\\" + c.tempFolder;
        KanjiFolders made;
        ASSERT_TRUE(CreateDirectoryW(game.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        if (!IsAscii(c.gameFolder)) made.shortPaths.push_back(ShortPathOf(game));
        if (c.makeTemp) {
            ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
            if (!IsAscii(c.tempFolder)) made.shortPaths.push_back(ShortPathOf(temp));
        }
        const std::wstring exe = game + L"\\" + c.exeName;
        // Written through the folder's short name, which the test kit's ANSI calls can open.
        const std::string gameShort = ShortPathOf(game);
        ASSERT_FALSE(gameShort.empty());
        ASSERT_TRUE(WriteGame(gameShort + "\\game.exe", PrintingGame()));
        if (c.exeName != L"game.exe") {
            ASSERT_TRUE(MoveFileW((game + L"\\game.exe").c_str(), exe.c_str()));
        }

        testkit::LaunchOptions options = GameOptions(s, s.game);
        options.utf8 = true;
        options.program = Utf8FromWide(exe);
        options.currentFolder = Utf8FromWide(game);
        options.temp = Utf8FromWide(temp);
        const auto run = RunAndReadBoxes(options, {"Error"});

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        for (const auto& box : run.boxes) ADD_FAILURE() << "box: " << box.textUtf8;
        const std::vector<std::string> log = ReadLines(s.log);
        EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='ran'"));
        // The game's file name stays its own where the code page holds it.
        EXPECT_EQ(ExpectedForm(exe), LoggedText(log, "exepath"));
        const std::string tempAnsi = c.makeTemp ? ExpectedForm(temp) : WindowsTemp();
        const std::string workFolder = LoggedText(log, "workfolder");
        EXPECT_TRUE(StartsWithNoCase(workFolder, tempAnsi + "\\")) << workFolder << " is not in " << tempAnsi;
        if (c.makeTemp) {
            EXPECT_TRUE(FolderEntries(tempAnsi).empty()) << "the work folder was left";
        }
    }
}

}  // namespace
