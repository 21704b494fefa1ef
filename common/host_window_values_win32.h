// The hidden host window and the number another program handed it: made and
// filled by the launcher, handed to the core library (or destroyed) by the
// link. Held below both so that the link does not reach up into the launcher.
#pragma once

#include <windows.h>

// Null when no window exists; cleared by the link step when it destroys it.
inline HWND g_hHostWindow = nullptr;
// Taken from the first qualifying window text; 0 = none received. Once
// non-zero it never changes.
inline int g_nHostWindowValue = 0;
