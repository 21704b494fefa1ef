#include "launcher/host_window_win32.h"

#include <string>

#include "launcher/host_window_name.h"

namespace {

// Position far off every screen, so that the window is never seen even if
// something shows it.
constexpr int kHiddenPosition = -50000;
constexpr int kReceivedWidth = 640;
constexpr int kReceivedHeight = 480;

void TakeHostWindowText(HWND window, const char* text) {
    if (g_nHostWindowValue != 0 || text == nullptr || !kesh::IsHostWindowText(text)) return;
    g_nHostWindowValue = kesh::ReadHostWindowNumber(text);
    // Also when the number read is 0: the sender sees the window answer.
    SetWindowLongA(window, GWL_STYLE, 0);
    SetWindowPos(window, nullptr, 0, 0, kReceivedWidth, kReceivedHeight, 0);
    UpdateWindow(window);
}

}  // namespace

void CreateHostWindow(HINSTANCE instance, const char* exePath, DWORD width, DWORD height) {
    const std::string name = kesh::HostWindowName(exePath);

    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = name.c_str();
    RegisterClassA(&windowClass);  // a failure shows as a failed creation below

    g_hHostWindow =
        CreateWindowExA(0, name.c_str(), name.c_str(), 0, kHiddenPosition, kHiddenPosition, static_cast<int>(width),
                        static_cast<int>(height), nullptr, nullptr, instance, nullptr);
    if (g_hHostWindow != nullptr) {
        ShowWindow(g_hHostWindow, SW_HIDE);
        UpdateWindow(g_hHostWindow);
    }
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            // The text is a message, never the window's title.
            TakeHostWindowText(window, reinterpret_cast<const char*>(lParam));
            return 0;
        case WM_CLOSE: PostQuitMessage(0); return DefWindowProcA(window, message, wParam, lParam);
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
