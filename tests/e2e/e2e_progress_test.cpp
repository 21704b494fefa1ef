// The window a player sees while a large game prepares: about half a second
// after the start it shows the game's name and a bar that moves, it is gone
// before the game's core library loads, closing it stops the run and takes
// everything back, and a small game never shows it.
//
// The large games are about 1 GiB, built by the pack tool (in-process) from a
// sparse file and branded with a product name; the compressed ones are block
// streams, expanded on several threads while the bar moves with the blocks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

// A name no executable can have, so never a host window's class.
constexpr wchar_t kProgressClass[] = L"Kesh:Progress";
constexpr uint64_t kLargeBytes = 1ull << 30;

bool MakeSparseFile(const std::string& path, uint64_t size) {
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

// A game that prints and ends, carrying a file of size bytes (as media when
// exporting); built by keshpack as a game maker would, compressed when asked,
// with the version details given (none: an unbranded game, named after its
// file).
bool BuildGame(const Scratch& s, const std::string& exe, uint64_t size, bool mediaMode, bool compressed = false,
               const std::vector<std::string>& details = {"ProductName=Moon Rover"}) {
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
                                     "orvelcore.dll=" + StandInPath("standin_core")};
    for (const std::string& detail : details) args.insert(args.end() - 1, {"--detail", detail});
    if (mediaMode) {
        args.insert(args.end(), {"--mode", "media", "--media", source + "\\media"});
    } else {
        args.push_back(large);
    }
    if (compressed) args.push_back("--compress=" + CompressorPath());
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

// What a test does to the window once it shows a percentage: window, the
// game's process and what was seen so far.
using WindowAction = std::function<void(HWND window, const testkit::RunningProcess& run, Watched& watched)>;

// Starts the game and watches for its window every few milliseconds until
// it ends; act is called once (when given).
Watched RunWatching(const testkit::LaunchOptions& options, const WindowAction& act = nullptr) {
    Watched watched;
    const DWORD start = GetTickCount();
    const testkit::RunningProcess run = testkit::LaunchDetached(options);
    if (!run) return watched;
    const DWORD id = GetProcessId(run.process.get());
    bool acted = false;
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
        if (act && !acted && !watched.percentages.empty()) {
            act(window, run, watched);
            acted = true;
        }
    }
    GetExitCodeProcess(run.process.get(), &watched.exitCode);
    return watched;
}

// The same on a window that needs only its handle.
WindowAction OnWindow(void (*action)(HWND window)) {
    return [action](HWND window, const testkit::RunningProcess&, Watched&) { action(window); };
}

TEST(EndToEndProgress, ALargeGameShowsItsNameAndAMovingBarThenTheWindowGoesBeforeTheCoreLoads) {
    struct Case {
        const char* name;
        bool mediaMode;
        bool compressed;
        uint64_t size;
        const wchar_t* line;
    };
    // The compressed game's zeros expand with no reading or hashing to
    // speak of: twice the bytes keep its window up long enough to see the
    // bar move on a fast machine too.
    const Case cases[] = {
        {"run", false, false, kLargeBytes, L"Preparing Moon Rover\u2026"},
        {"run_compressed", false, true, 2 * kLargeBytes, L"Preparing Moon Rover\u2026"},
        {"media_export", true, false, kLargeBytes, L"Exporting the media of Moon Rover\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("progress_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(BuildGame(s, exe, c.size, c.mediaMode, c.compressed));
        testkit::MessageBoxWatcher boxes("Error");
        const Watched watched = RunWatching(GameOptions(s, exe));
        EXPECT_TRUE(boxes.Stop().empty());
        EXPECT_EQ(0u, watched.exitCode);
        ASSERT_TRUE(watched.seen);
        std::printf(
            "[ figure   ] %s: the progress window was visible %lu ms after the process started; %u "
            "percentages seen\n",
            c.name, static_cast<unsigned long>(watched.firstSeenMs), static_cast<unsigned>(watched.percentages.size()));
        EXPECT_EQ(c.line, watched.title) << "never the game's name alone, which is the host window's";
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
        bool compressed;
    } cases[] = {{"cancel_button", PressCancel, false},
                 {"window_closed", CloseWindow, false},
                 // The decoding threads are stopped too, and what they expanded goes.
                 {"cancel_compressed", PressCancel, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("progress_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(BuildGame(s, exe, kLargeBytes, false, c.compressed));
        testkit::MessageBoxWatcher boxes("Error");
        const Watched watched = RunWatching(GameOptions(s, exe), OnWindow(c.close));
        EXPECT_TRUE(boxes.Stop().empty()) << "no box after the player stopped it";
        ASSERT_TRUE(watched.seen);
        EXPECT_EQ(1u, watched.exitCode);
        EXPECT_FALSE(Exists(s.log)) << "nothing of the game loaded";
        EXPECT_TRUE(FolderEntries(s.temp).empty());
    }
}

// Another program finds the host window by its name, the executable's
// file name without ".exe", and hands it a number with WM_SETTEXT. While a
// large game prepares, the progress window is the game's only window: it
// must not answer to that name, even where the game's product name is the
// exe's name, nor take a text sent to it. A game without version details of
// its own is named after its exe too.
TEST(EndToEndProgress, TheWindowIsNeverTakenForTheHostWindow) {
    struct Case {
        const char* name;
        const char* exe;
        std::vector<std::string> details;
        const char* hostWindowName;
        const wchar_t* title;
    };
    const Case cases[] = {
        {"branded with the exe's name",
         "Moon Rover.exe",
         {"ProductName=Moon Rover"},
         "Moon Rover",
         L"Preparing Moon Rover\u2026"},
        {"unbranded", "Plain Quest.exe", {}, "Plain Quest", L"Preparing Plain Quest\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s("progress_title");
        const std::string exe = s.game + "\\" + c.exe;
        ASSERT_TRUE(BuildGame(s, exe, kLargeBytes, false, false, c.details));
        bool foundByHostName = false;
        std::wstring titleAfterText;
        LRESULT textAnswer = -1;
        const Watched watched =
            RunWatching(GameOptions(s, exe), [&](HWND window, const testkit::RunningProcess& run, Watched&) {
                const HWND named = FindWindowA(nullptr, c.hostWindowName);
                DWORD owner = 0;
                if (named != nullptr) GetWindowThreadProcessId(named, &owner);
                foundByHostName = named != nullptr && owner == GetProcessId(run.process.get());
                // What the host window's sender sends: seven characters, then the number.
                DWORD_PTR answer = 0;
                if (SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("XXXXXXX42"), SMTO_ABORTIFHUNG,
                                        10000, &answer)) {
                    textAnswer = static_cast<LRESULT>(answer);
                }
                titleAfterText = TextOf(window);
            });
        EXPECT_EQ(0u, watched.exitCode);
        ASSERT_TRUE(watched.seen);
        EXPECT_EQ(c.title, watched.title);
        EXPECT_EQ(c.title, watched.line);
        EXPECT_NE(0, lstrcmpiW(watched.title.c_str(), testkit::WideFromAnsi(c.hostWindowName).c_str()));
        EXPECT_FALSE(foundByHostName) << "the host window's name finds no window of the game while it prepares";
        EXPECT_EQ(0, textAnswer) << "the text is refused";
        EXPECT_EQ(watched.title, titleAfterText) << "the title stays";
        EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='the program ran'"));
        EXPECT_TRUE(FolderEntries(s.temp).empty());
    }
}

// The quit message reaches the game as it would without the window: posted
// once the pack work is over, before the core library loads.
TEST(EndToEndProgress, AQuitPostedDuringTheWorkWaitsForTheGame) {
    Scratch s("progress_quit_waits");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(BuildGame(s, exe, kLargeBytes, false));
    const Watched watched = RunWatching(GameOptions(s, exe), [](HWND, const testkit::RunningProcess& run, Watched&) {
        PostThreadMessageW(GetThreadId(run.thread.get()), WM_QUIT, 3, 0);
    });
    EXPECT_EQ(0u, watched.exitCode);
    ASSERT_TRUE(watched.seen);
    const auto log = ReadLines(s.log);
    EXPECT_TRUE(AnyLineContains(log, "orvelcore.dll QuitWaitingAtLoad code=3"));
    EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='the program ran'"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

void PressEscape(HWND window) {
    SetForegroundWindow(window);
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_ESCAPE;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

void ClickCancel(HWND window) {
    SetForegroundWindow(window);
    RECT button = {};
    GetWindowRect(GetDlgItem(window, IDCANCEL), &button);
    // Moved there in the same input as the click, so that the click cannot
    // come before the move.
    const LONG x = (button.left + button.right) / 2 * 65536 / GetSystemMetrics(SM_CXSCREEN);
    const LONG y = (button.top + button.bottom) / 2 * 65536 / GetSystemMetrics(SM_CYSCREEN);
    INPUT clicks[3] = {};
    const DWORD flags[3] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    for (int i = 0; i < 3; ++i) {
        clicks[i].type = INPUT_MOUSE;
        clicks[i].mi.dx = x;
        clicks[i].mi.dy = y;
        clicks[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    SendInput(3, clicks, sizeof(INPUT));
}

// Presses until the window shows that it stopped (its Cancel button greyed)
// or the game ends: input sent from here can miss a window that is not yet
// in front, whatever the game does with it. The limit is a guard.
void PressUntilStopped(HWND window, const testkit::RunningProcess& run, void (*press)(HWND)) {
    const HWND cancel = GetDlgItem(window, IDCANCEL);
    for (int tries = 0; tries < 5 && IsWindowEnabled(cancel); ++tries) {
        press(window);
        for (int waited = 0; waited < 2000 && IsWindowEnabled(cancel); waited += 50) {
            if (WaitForSingleObject(run.process.get(), 50) == WAIT_OBJECT_0) return;
        }
    }
}

// A WM_QUIT posted to the game's thread while it prepares (by a program
// that ends the game the hard way, or by the game's own installer) must not
// take the player's way out: Escape and a click on Cancel, real input, still
// stop the run and take everything back.
TEST(EndToEndProgress, CancelStillWorksAfterAQuitWasPostedDuringTheWork) {
    const struct {
        const char* name;
        void (*press)(HWND);
    } cases[] = {{"escape", PressEscape}, {"cancel_clicked", ClickCancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("progress_quit_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(BuildGame(s, exe, kLargeBytes, false));
        testkit::MessageBoxWatcher boxes("Error");
        const Watched watched =
            RunWatching(GameOptions(s, exe), [&](HWND window, const testkit::RunningProcess& run, Watched&) {
                PostThreadMessageW(GetThreadId(run.thread.get()), WM_QUIT, 0, 0);
                // A few pumps of the window with the quit waiting.
                Sleep(500);
                PressUntilStopped(window, run, c.press);
            });
        EXPECT_TRUE(boxes.Stop().empty());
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
    const Watched watched = RunWatching(GameOptions(s, exe));
    EXPECT_EQ(0u, watched.exitCode);
    EXPECT_FALSE(watched.seen);
    const auto log = ReadLines(s.log);
    EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='the program ran'"));
    EXPECT_FALSE(AnyLineContains(log, "ProgressWindowWasShown"));
}

}  // namespace
