// The demo's core library (test kit, not product): just enough of a core to
// show a compiled program running. InitDisplay opens a real window with the
// image's title and size; DemoPrint adds a line of text to it; CloseDisplay
// keeps it on screen for a moment, so that a player (or a screenshot) sees it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/unique_any_win32.h"

namespace {

unsigned char g_glob[2048];
HWND g_window = nullptr;
std::vector<std::string> g_lines;
void* g_variableSpace = nullptr;
void* g_dataSpace = nullptr;
DWORD* g_errorRecord = nullptr;
const char* g_commandLine = "";

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT all;
        GetClientRect(window, &all);
        HBRUSH background = CreateSolidBrush(RGB(16, 32, 64));
        FillRect(dc, &all, background);
        DeleteObject(background);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(240, 240, 160));
        HFONT font = CreateFontA(28, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
        HGDIOBJ old = SelectObject(dc, font);
        // Lines longer than the window wrap instead of running off its edge.
        RECT room = {24, 24, all.right - 24, all.bottom};
        for (const auto& line : g_lines) {
            RECT measured = room;
            DrawTextA(dc, line.c_str(), static_cast<int>(line.size()), &measured, DT_WORDBREAK | DT_CALCRECT);
            DrawTextA(dc, line.c_str(), static_cast<int>(line.size()), &room, DT_WORDBREAK);
            room.top += (measured.bottom - measured.top) + 8;
        }
        SelectObject(dc, old);
        DeleteObject(font);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

DWORD EnvironmentNumber(const char* name, DWORD fallback) {
    char text[32];
    const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    if (n == 0 || n >= sizeof text) return fallback;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

// Tells a waiting script that the window shows every line.
void SignalShown() {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("KESH_DEMO_SHOWN", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    // Made and closed at once: the file's existence is the signal.
    const kesh::UniqueFile file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

}  // namespace

extern "C" {

DWORD GetGlobPtr() { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_glob)); }
void PassCmdLineHandlerPtr(void* commandLine) {
    g_commandLine = commandLine ? static_cast<const char*>(commandLine) : "";
}
void PassErrorHandlerPtr(void* record) { g_errorRecord = static_cast<DWORD*>(record); }
void PassEscapePtr(void*) {}
void PassBreakOutPtr(void*) {}
void PassStructurePatterns(void*, DWORD) {}
void PassDLLs() {}

DWORD InitDisplay(DWORD, DWORD width, DWORD height, DWORD, HINSTANCE instance, char* title) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DemoWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.lpszClassName = "KeshDemoWindow";
    RegisterClassA(&windowClass);
    RECT frame = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    g_window = CreateWindowExA(0, "KeshDemoWindow", title ? title : "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (g_window == nullptr) return 1;
    UpdateWindow(g_window);
    Pump();
    return 0;
}

DWORD CreateVariableSpace(DWORD size) {
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_variableSpace = std::calloc(size, 1)));
}
DWORD CreateDataSpace(DWORD size) {
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_dataSpace = std::calloc(size, 1)));
}
void PassDataStatementPtr(char*, char*) {}
void DeleteSingleVariableAllocation(DWORD*) {}
DWORD UnDimDD(DWORD) { return 0; }
void DeleteDataSpace() {
    std::free(g_dataSpace);
    g_dataSpace = nullptr;
}
void DeleteVariableSpace() {
    std::free(g_variableSpace);
    g_variableSpace = nullptr;
}

DWORD CloseDisplay() {
    if (g_window == nullptr) return 0;
    InvalidateRect(g_window, nullptr, TRUE);
    UpdateWindow(g_window);
    Pump();
    SignalShown();
    const DWORD hold = EnvironmentNumber("KESH_DEMO_HOLD_MS", 4000);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < hold) {
        Pump();
        Sleep(20);
    }
    DestroyWindow(g_window);
    g_window = nullptr;
    Pump();
    return 0;
}

// The program's output: one line in the window.
void DemoPrint(char* text) {
    g_lines.push_back(text ? text : "");
    if (g_window != nullptr) {
        InvalidateRect(g_window, nullptr, TRUE);
        UpdateWindow(g_window);
        Pump();
    }
}

void DemoPrintNumber(DWORD value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    DemoPrint(text);
}

// The command line the player typed, as the launcher handed it over.
void DemoPrintCommandLine() {
    DemoPrint(const_cast<char*>((std::string("Command line: ") + (*g_commandLine ? g_commandLine : "(none)")).c_str()));
}

}  // extern "C"
