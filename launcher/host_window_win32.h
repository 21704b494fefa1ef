// The hidden host window named after the executable, through which another
// program can hand the launcher a number before the display opens.
#pragma once

#include <windows.h>

// Null when no window exists; cleared by the link step when it destroys it.
extern HWND g_hHostWindow;
// Taken from the first qualifying window text; 0 = none received. Once
// non-zero it never changes.
extern int g_nHostWindowValue;

void CreateHostWindow(HINSTANCE instance, const char* exePath, DWORD width, DWORD height);
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
