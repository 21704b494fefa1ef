// The host window, created for real and sent texts the way another program
// sends them.
#include <gtest/gtest.h>

#include <string>

#include "launcher/host_window_win32.h"

namespace {

// The window's screen rectangle as origin and size, compared field by field.
struct Placement {
    LONG left, top, width, height;
    bool operator==(const Placement& o) const {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
};

// GetWindowRect gives right and bottom edges. Subtracting left and top turns them into width and
// height.
Placement PlacementOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The buffer starts empty, so a failed read returns an empty string.
std::string TitleOf(HWND window) {
    char text[300] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A fresh window for each case, and the process-wide values back at their start.
class HostWindow : public ::testing::Test {
protected:
    // Resets the shared value first so a value left from an earlier window cannot pass a check.
    // The new window's handle is read from g_hHostWindow.
    void Create(const char* exePath, DWORD width = 320, DWORD height = 200) {
        g_nHostWindowValue = 0;
        CreateHostWindow(GetModuleHandleA(nullptr), exePath, width, height);
    }
    void TearDown() override {
        if (g_hHostWindow != nullptr && IsWindow(g_hHostWindow)) {
            char name[300] = "";
            // The class name is read before the window is destroyed. The class carries the
            // executable's name and is unregistered after DestroyWindow, because a class that
            // still has windows cannot be unregistered. The next case can then register the same
            // name again.
            GetClassNameA(g_hHostWindow, name, sizeof name);
            DestroyWindow(g_hHostWindow);
            UnregisterClassA(name, GetModuleHandleA(nullptr));
        }
        g_hHostWindow = nullptr;
        g_nHostWindowValue = 0;
        // A quit posted by a case must not reach the next one. (Draining every
        // message would spin: an unpainted window's WM_PAINT never leaves.)
        MSG message;
        // Removes only WM_QUIT messages, stopping when none are left.
        while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // SendMessageA returns only after the window procedure has handled the text, so the checks
    // that follow see its effect.
    static LRESULT SetText(const char* text) {
        return SendMessageA(g_hHostWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
};

TEST_F(HostWindow, NamedAfterTheExecutableAndHidden) {
    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case c : {Case{"C:\\Games\\Space Run.exe", "Space Run"}, Case{"D:/tools/run.scr", "run"},
                         Case{"C:\\x\\game.jpeg", "game.jpeg"}}) {
        Create(c.path, 320, 200);
        ASSERT_NE(g_hHostWindow, nullptr) << c.path;
        // FindWindowA matches both class name and title, so the derived name must be both.
        EXPECT_EQ(FindWindowA(c.name, c.name), g_hHostWindow) << "found by class name and title: " << c.name;
        char className[300] = "";
        GetClassNameA(g_hHostWindow, className, sizeof className);
        EXPECT_STREQ(className, c.name);
        EXPECT_FALSE(IsWindowVisible(g_hHostWindow));
        // Created hidden and off screen at -50000,-50000, with the requested size.
        EXPECT_EQ(PlacementOf(g_hHostWindow), (Placement{-50000, -50000, 320, 200})) << c.path;
        // Called by hand so each path gets a fresh window and class. The fixture's own call at the
        // end then finds no window.
        TearDown();
    }
}

TEST_F(HostWindow, TheFirstQualifyingTextSetsTheValueOnce) {
    Create("C:\\Games\\Space Run.exe", 320, 200);
    ASSERT_NE(g_hHostWindow, nullptr);
    // The style before any text, to show that ignored texts leave it alone.
    const LONG style = GetWindowLongA(g_hHostWindow, GWL_STYLE);

    EXPECT_EQ(SetText("XXXXXXX"), 0);
    EXPECT_EQ(SetText(nullptr), 0);
    EXPECT_EQ(g_nHostWindowValue, 0) << "seven characters or a null text are ignored";
    EXPECT_EQ(GetWindowLongA(g_hHostWindow, GWL_STYLE), style);
    EXPECT_EQ(PlacementOf(g_hHostWindow), (Placement{-50000, -50000, 320, 200}));

    EXPECT_EQ(SetText("XXXXXXX42"), 0);
    EXPECT_EQ(g_nHostWindowValue, 42);
    // WS_CLIPSIBLINGS is masked off because the system can keep it on a top-level window even when
    // the style is set to 0.
    EXPECT_EQ(GetWindowLongA(g_hHostWindow, GWL_STYLE) & ~WS_CLIPSIBLINGS, 0) << "restyled to 0";
    EXPECT_EQ(PlacementOf(g_hHostWindow), (Placement{0, 0, 640, 480}));
    EXPECT_FALSE(IsWindowVisible(g_hHostWindow));

    // Moved away again: a later text changes neither the value nor the window.
    SetWindowPos(g_hHostWindow, nullptr, 10, 20, 100, 100, SWP_NOZORDER);
    EXPECT_EQ(SetText("XXXXXXX99"), 0);
    EXPECT_EQ(g_nHostWindowValue, 42);
    EXPECT_EQ(PlacementOf(g_hHostWindow), (Placement{10, 20, 100, 100}));
    EXPECT_EQ(TitleOf(g_hHostWindow), "Space Run") << "the texts are never the title";
}

TEST_F(HostWindow, ATextWithoutDigitsStoresZeroAndALaterTextCanSetIt) {
    Create("D:/tools/run.scr", 300, 300);
    ASSERT_NE(g_hHostWindow, nullptr);
    EXPECT_EQ(SetText("XXXXXXXabc"), 0);
    EXPECT_EQ(g_nHostWindowValue, 0);
    // Because the stored value stays 0, the next qualifying text is handled as if it were the
    // first: it sets -5 and moves the window back.
    EXPECT_EQ(PlacementOf(g_hHostWindow), (Placement{0, 0, 640, 480})) << "the window answers even so";
    SetWindowPos(g_hHostWindow, nullptr, 5, 5, 50, 50, SWP_NOZORDER);
    EXPECT_EQ(SetText("XXXXXXX-5"), 0);
    EXPECT_EQ(g_nHostWindowValue, -5);
    EXPECT_EQ(PlacementOf(g_hHostWindow), (Placement{0, 0, 640, 480}));
    EXPECT_EQ(TitleOf(g_hHostWindow), "run");
}

TEST_F(HostWindow, CloseQuitsAndDestroys) {
    Create("C:\\Games\\Closing.exe");
    ASSERT_NE(g_hHostWindow, nullptr);
    SendMessageA(g_hHostWindow, WM_CLOSE, 0, 0);
    // SendMessageA returns after default processing, so the window is already destroyed and the
    // quit already posted.
    EXPECT_FALSE(IsWindow(g_hHostWindow)) << "the default processing destroys the window";
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    // Cleaned up here because TearDown only unregisters a class whose window still exists.
    UnregisterClassA("Closing", GetModuleHandleA(nullptr));
    g_hHostWindow = nullptr;
}

TEST_F(HostWindow, OtherMessagesGetTheDefaultProcessing) {
    Create("C:\\Games\\Default.exe");
    ASSERT_NE(g_hHostWindow, nullptr);
    char text[64] = "";
    // WM_GETTEXT returns the number of characters copied: 7 for "Default", the title taken from
    // the path.
    EXPECT_EQ(SendMessageA(g_hHostWindow, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 7);
    EXPECT_STREQ(text, "Default");
}

}  // namespace
