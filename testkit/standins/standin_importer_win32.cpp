// Linked into the plug-in stand-in that imports the helper library
// statically: the system resolves the import when the plug-in loads, before
// any of its code runs.
#include <windows.h>

extern "C" {

__declspec(dllimport) DWORD __cdecl HelperValue();

// Referencing the helper's export is what puts it in the import table.
DWORD __cdecl ImportedHelperValue() { return HelperValue(); }

}  // extern "C"
