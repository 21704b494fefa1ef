#include "image/link_state_win32.h"

namespace kesh {

HMODULE g_hPluginHandles[kSlotCount] = {};
BYTE g_bConstructFlags[kSlotCount] = {};
CoreEntryPoints g_CoreEntryPoints;
DWORD g_dwEscapeCell = 0;
DWORD g_dwBreakOutCell = 0;
BYTE* g_pTableCopy = nullptr;
bool g_bLinked = false;

}  // namespace kesh
