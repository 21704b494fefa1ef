// Recording stand-in of a library that a plug-in needs and the launcher
// never names (built as keshhelper.dll): an audio or physics library that a
// game carries beside its plug-ins. It logs the full path it was loaded
// from, so that a test can tell the pack's copy from one planted elsewhere.
#include <windows.h>

#include "testkit/standins/standin_log_win32.h"

using namespace kesh::standin;

extern "C" {

DWORD __cdecl HelperValue() {
    Log("HelperValue");
    return 17;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetOwnModule(module);
        LogLoad();
    } else if (reason == DLL_PROCESS_DETACH) {
        Log("unload");
    }
    return TRUE;
}
