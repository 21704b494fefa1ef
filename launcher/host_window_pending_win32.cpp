// Placeholder until the host window lands: no window is made.
#include "launcher/host_window_win32.h"

HWND g_hHostWindow = nullptr;
int g_nHostWindowValue = 0;

void CreateHostWindow(HINSTANCE, const char*, DWORD, DWORD) {}
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
