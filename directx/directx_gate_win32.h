// The DirectX requirement gate's process-wide results (RunDirectXGate).
#pragma once

#include <windows.h>

// Packed DirectX version found by the probe; 0 until the probe ran.
extern DWORD g_dwDirectXVersion;
// The version text, at most 9 characters; its address goes to the core library.
extern char g_szDirectXVersionText[10];
