// The window a player sees while a large game prepares: about half a second
// after the start it shows the game's name and a bar that moves, it is gone
// before the game's core library loads, closing it stops the run and takes
// everything back, and a small game never shows it.
//
// The large games are about 1 GiB, built by the pack tool (in-process) from a
// sparse file and branded with a product name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/unique_any_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"
#include "tools/keshpack/commands/commands.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;

constexpr wchar_t kProgressClass[] = L"KeshProgress";
constexpr uint64_t kLargeBytes = 1ull << 30;

bool MakeSparseFile(const std::string& path, uint64_t size) {
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

// A game named "Moon Rover" that prints and ends, carrying a file of size
// bytes (as media when exporting); built by keshpack as a game maker would.
bool BuildGame(const Scratch& s, const std::string& exe, uint64_t size, bool mediaMode) {
    const std::string source = s.root + "\\source";
    CreateDirectoryA(source.c_str(), nullptr);
    CreateDirectoryA((source + "\\media").c_str(), nullptr);
    const std::vector<uint8_t> program = testkit::PrintingProgram("Progress", "the program ran", 3);
    if (!WriteBytes(source + "\\program.dat", program)) return false;
    const std::string large = mediaMode ? source + "\\media\\large.bin" : source + "\\large.bin";
    if (!MakeSparseFile(large, size)) return false;
    std::vector<std::string> args = {"build",
                                     "--launcher",
                                     LauncherPath(),
                                     "--image",
                                     source + "\\program.dat",
                                     "--output",
                                     exe,
                                     "--detail",
                                     "ProductName=Moon Rover",
                                     "orvelcore.dll=" + StandInPath("standin_core")};
    if (mediaMode) {
        args.insert(args.end(), {"--mode", "media", "--media", source + "\\media"});
    } else {
        args.push_back(large);
    }
    std::ostringstream out, err;
    const int code = keshpack::RunKeshpack(args, out, err);
    if (code != 0) std::printf("keshpack: %s\n", err.str().c_str());
    return code == 0;
}

// The progress window of that process, or null.
HWND ProgressWindowOf(DWORD process) {
    for (HWND window = FindWindowExW(nullptr, nullptr, kProgressClass, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, kProgressClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process) return window;
    }
    return nullptr;
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

// The window's static texts, in the order they were made: the line that
// names the game, then the percentage beside the bar.
std::vector<std::wstring> StaticTexts(HWND window) {
    std::vector<std::wstring> texts;
    for (HWND child = FindWindowExW(window, nullptr, L"Static", nullptr); child != nullptr;
         child = FindWindowExW(window, child, L"Static", nullptr)) {
        texts.push_back(TextOf(child));
    }
    return texts;
}

// What the test saw of the window while the run lasted.
struct Watched {
    bool seen = false;
    DWORD firstSeenMs = 0;  // after the start of the process
    std::wstring title;
    std::wstring line;
    std::set<std::wstring> percentages;
    DWORD exitCode = STILL_ACTIVE;
};

// Starts the game and watches for its window every few milliseconds until
// it ends; close: what to do to the window once it shows a percentage (null
// for nothing).
Watched RunWatching(const testkit::LaunchOptions& options, void (*close)(HWND window)) {
    Watched watched;
    const DWORD start = GetTickCount();
    const testkit::RunningProcess run = testkit::LaunchDetached(options);
    if (!run) return watched;
    const DWORD id = GetProcessId(run.process.get());
    bool closed = false;
    while (WaitForSingleObject(run.process.get(), 5) == WAIT_TIMEOUT && GetTickCount() - start < 600000) {
        const HWND window = ProgressWindowOf(id);
        if (window == nullptr || !IsWindowVisible(window)) continue;
        if (!watched.seen) {
            watched.seen = true;
            watched.firstSeenMs = GetTickCount() - start;
            watched.title = TextOf(window);
        }
        const std::vector<std::wstring> texts = StaticTexts(window);
        if (texts.size() == 2) {
            watched.line = texts[0];
            if (!texts[1].empty()) watched.percentages.insert(texts[1]);
        }
        if (close != nullptr && !closed && !watched.percentages.empty()) {
            close(window);
            closed = true;
        }
    }
    GetExitCodeProcess(run.process.get(), &watched.exitCode);
    return watched;
}

TEST(EndToEndProgress, ALargeGameShowsItsNameAndAMovingBarThenTheWindowGoesBeforeTheCoreLoads) {
    struct Case {
        const char* name;
        bool mediaMode;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"run", false, L"Preparing Moon Rover\u2026"},
        {"media_export", true, L"Exporting the media of Moon Rover\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("progress_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(BuildGame(s, exe, kLargeBytes, c.mediaMode));
        testkit::MessageBoxWatcher boxes("Error");
        const Watched watched = RunWatching(GameOptions(s, exe), nullptr);
        EXPECT_TRUE(boxes.Stop().empty());
        EXPECT_EQ(0u, watched.exitCode);
        ASSERT_TRUE(watched.seen);
        std::printf(
            "[ figure   ] %s: the progress window was visible %lu ms after the process started; %u "
            "percentages seen\n",
            c.name, static_cast<unsigned long>(watched.firstSeenMs), static_cast<unsigned>(watched.percentages.size()));
        EXPECT_EQ(L"Moon Rover", watched.title);
        EXPECT_EQ(c.line, watched.line);
        EXPECT_GE(watched.percentages.size(), 2u) << "the bar moves";
        const auto log = ReadLines(s.log);
        if (c.mediaMode) {
            EXPECT_FALSE(Exists(s.log)) << "an export loads nothing";
            EXPECT_TRUE(Exists(s.game + "\\game\\large.bin"));
        } else {
            EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='the program ran'"));
            EXPECT_TRUE(AnyLineContains(log, "orvelcore.dll ProgressWindowWasShown"));
            EXPECT_FALSE(AnyLineContains(log, "ProgressWindowOpenAtLoad")) << "gone before the core library loads";
        }
        EXPECT_TRUE(FolderEntries(s.temp).empty());
    }
}

void PressCancel(HWND window) { PostMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0); }

void CloseWindow(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

TEST(EndToEndProgress, CancelOrClosingTheWindowStopsTheRunAndTakesEverythingBack) {
    const struct {
        const char* name;
        void (*close)(HWND);
    } cases[] = {{"cancel_button", PressCancel}, {"window_closed", CloseWindow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("progress_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(BuildGame(s, exe, kLargeBytes, false));
        testkit::MessageBoxWatcher boxes("Error");
        const Watched watched = RunWatching(GameOptions(s, exe), c.close);
        EXPECT_TRUE(boxes.Stop().empty()) << "no box after the player stopped it";
        ASSERT_TRUE(watched.seen);
        EXPECT_EQ(1u, watched.exitCode);
        EXPECT_FALSE(Exists(s.log)) << "nothing of the game loaded";
        EXPECT_TRUE(FolderEntries(s.temp).empty());
    }
}

TEST(EndToEndProgress, ASmallGameShowsNoWindow) {
    Scratch s("progress_small");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(BuildGame(s, exe, 64 << 10, false));
    const Watched watched = RunWatching(GameOptions(s, exe), nullptr);
    EXPECT_EQ(0u, watched.exitCode);
    EXPECT_FALSE(watched.seen);
    const auto log = ReadLines(s.log);
    EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='the program ran'"));
    EXPECT_FALSE(AnyLineContains(log, "ProgressWindowWasShown"));
}

}  // namespace
