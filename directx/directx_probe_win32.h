// The DirectX version probe on the real system (see directx/directx_probe.h
// for the rules; these run them against COM and the system files).
#pragma once

#include <windows.h>

#include <cstdint>

// Detects the installed DirectX: packed number and text (capacity characters,
// NUL included); either may be null.
HRESULT ProbeDirectXVersion(DWORD* packed, char* text, int capacity);
HRESULT QueryDiagnosticVersion(DWORD* major, DWORD* minor, char* letter);
HRESULT ProbeFileVersionTable(DWORD* major, DWORD* minor, char* letter);

// The file's version resource (fixed file information) as a.b.c.d in 64 bits.
// E_INVALIDARG for a null argument, E_FAIL for no readable version
// information, E_OUTOFMEMORY when its block cannot be allocated.
HRESULT ReadFileVersion(const char* path, uint64_t* version);
