// The hidden host window named after the executable, through which another
// program can hand the launcher a number before the display opens.
#pragma once

#include <windows.h>

#include "common/host_window_values_win32.h"

void CreateHostWindow(HINSTANCE instance, const char* exePath, DWORD width, DWORD height);
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
