// Typed entry points of the core library, looked up by their export names
// (image/core_interface.h). All are __cdecl, as the decoration "YA" says.
#pragma once

#include <windows.h>

namespace kesh {

using GetGlobPtrFn = DWORD(__cdecl*)();
using PassPointerFn = void(__cdecl*)(void*);
using PassStructurePatternsFn = void(__cdecl*)(void*, DWORD);
using NoArgumentFn = void(__cdecl*)();
using InitDisplayFn = DWORD(__cdecl*)(DWORD mode, DWORD width, DWORD height, DWORD depth, HINSTANCE instance,
                                      char* title);
using CreateSpaceFn = DWORD(__cdecl*)(DWORD size);
using PassDataStatementPtrFn = void(__cdecl*)(char* start, char* end);
using DeleteSingleVariableAllocationFn = void(__cdecl*)(DWORD* allocation);
using UnDimDDFn = DWORD(__cdecl*)(DWORD allocation);
using CloseDisplayFn = DWORD(__cdecl*)();

// Plug-in entry points.
using GetNumDependenciesFn = int(__cdecl*)();
using GetDependencyIDFn = const char*(__cdecl*)(int index);
using ReceiveDependenciesHinstanceFn = void(__cdecl*)(char* name, HINSTANCE module);

// Set when the core library is loaded; a null member was not exported.
struct CoreEntryPoints {
    GetGlobPtrFn GetGlobPtr = nullptr;
    PassPointerFn PassCmdLineHandlerPtr = nullptr;
    PassPointerFn PassErrorHandlerPtr = nullptr;
    PassPointerFn PassEscapePtr = nullptr;
    PassPointerFn PassBreakOutPtr = nullptr;
    PassStructurePatternsFn PassStructurePatterns = nullptr;
    NoArgumentFn PassDLLs = nullptr;
    InitDisplayFn InitDisplay = nullptr;
    CreateSpaceFn CreateVariableSpace = nullptr;
    CreateSpaceFn CreateDataSpace = nullptr;
    PassDataStatementPtrFn PassDataStatementPtr = nullptr;
    DeleteSingleVariableAllocationFn DeleteSingleVariableAllocation = nullptr;
    UnDimDDFn UnDimDD = nullptr;
    NoArgumentFn DeleteDataSpace = nullptr;
    NoArgumentFn DeleteVariableSpace = nullptr;
    CloseDisplayFn CloseDisplay = nullptr;
};

// The export of that name as the caller's function type; null when the
// module is null or does not export it.
template <typename Fn>
Fn LookUpExport(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Looks every core entry point up by its export name; missing ones stay null.
void LookUpCoreEntryPoints(HMODULE core, CoreEntryPoints& entries);

}  // namespace kesh
