// The link state: what linking leaves for the run and the teardown, one
// instance per process, all zero at process start.
#pragma once

#include <windows.h>

#include "image/core_entry_points_win32.h"
#include "image/exe_image_format.h"

namespace kesh {

// One entry for every slot id that names a module.
inline constexpr int kSlotCount = image::kLastSlotId + 1;

// Module handle of the library in each slot; null = nothing loaded there.
extern HMODULE g_hPluginHandles[kSlotCount];
// 1 = the launcher constructs, and at teardown destructs, that slot's library.
extern BYTE g_bConstructFlags[kSlotCount];
// Looked up when the core library is loaded; cleared again when it is unloaded,
// so that nothing calls into a library that is gone.
extern CoreEntryPoints g_CoreEntryPoints;
// Shared by the core library and the program's code; the launcher never
// changes them.
extern DWORD g_dwEscapeCell;
extern DWORD g_dwBreakOutCell;
// The table copy that linking gave the core library; teardown frees only
// this block, never one the core library put there itself.
extern BYTE* g_pTableCopy;
// Set once the reference stage ran; teardown destructs and unloads only then.
extern bool g_bLinked;

}  // namespace kesh
