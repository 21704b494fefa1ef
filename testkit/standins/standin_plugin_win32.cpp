// Recording stand-in of a plug-in that the launcher constructs: logs its
// construction, dependencies and teardown; its dependencies and whether it
// pumps messages while it is constructed are chosen by the test.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/core_interface.h"
#include "testkit/standins/standin_log_win32.h"
#include "testkit/standins/standin_names.h"

using namespace kesh::standin;

namespace {

const unsigned char* g_glob = nullptr;
std::vector<std::string> g_dependencies;
// What the Constructor and StandInValue loaded themselves; freed again by
// the Destructor, as a well-behaved plug-in does, so that the files can be
// deleted after the run.
HMODULE g_loaded = nullptr;
HMODULE g_loadedInRun = nullptr;

// As a plug-in loads an audio or physics library on demand: by bare name.
HMODULE LoadByBareName(const char* call, const std::string& name) {
    HMODULE module = LoadLibraryA(name.c_str());
    char path[MAX_PATH] = "";
    if (module != nullptr) GetModuleFileNameA(module, path, MAX_PATH);
    Log("%s name='%s' result=%s path='%s'", call, name.c_str(), module != nullptr ? "ok" : "null", path);
    return module;
}

std::vector<std::string> SplitDependencies() {
    std::vector<std::string> names;
    const std::string list = Behaviour(kDependencies);
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Dispatches this thread's messages until the named window has been moved to
// 0, 0 and sized to 640 x 480 (it got its value) or a minute has passed. The
// position tells: the window is made off screen, possibly already 640 x 480.
void PumpUntilResized(const std::string& windowName) {
    const DWORD start = GetTickCount();
    bool resized = false;
    while (!resized && GetTickCount() - start < 60000) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        RECT rect{};
        HWND window = FindWindowA(windowName.c_str(), nullptr);
        resized = window && GetWindowRect(window, &rect) && rect.left == 0 && rect.top == 0 &&
                  rect.right - rect.left == 640 && rect.bottom - rect.top == 480;
        if (!resized) Sleep(20);
    }
    Log("Pumped window='%s' resized=%d", windowName.c_str(), resized ? 1 : 0);
}

}  // namespace

extern "C" {

void __cdecl Constructor() {
    Log("Constructor");
    const std::string load = Behaviour(kLoadLibrary);
    if (!load.empty()) g_loaded = LoadByBareName("LoadLibrary", load);
    const std::string pump = Behaviour(kPumpWindow);
    if (!pump.empty()) PumpUntilResized(pump);
    if (Behaviour(kConstructorThrows) == "1") {
        // What a throw of the platform's usual C++ compiler looks like from outside.
        const ULONG_PTR arguments[3] = {0x19930520, 0, 0};
        RaiseException(kForeignThrowCode, EXCEPTION_NONCONTINUABLE, 3, arguments);
    }
}

int __cdecl GetNumDependencies() {
    g_dependencies = SplitDependencies();
    const int count = static_cast<int>(BehaviourNumber(kDependencyCount, static_cast<long>(g_dependencies.size())));
    Log("GetNumDependencies result=%d", count);
    return count;
}

const char* __cdecl GetDependencyID(int index) {
    const bool known = index >= 0 && static_cast<size_t>(index) < g_dependencies.size();
    Log("GetDependencyID index=%d", index);
    return known ? g_dependencies[index].c_str() : nullptr;
}

void __cdecl ReceiveDependenciesHinstance(char* name, HINSTANCE module) {
    Log("ReceiveDependenciesHinstance name='%s' length=%u module=%s", name, static_cast<unsigned>(std::strlen(name)),
        Hex(module).c_str());
}

void __cdecl ReceiveCoreDataPtr(void* glob) {
    g_glob = static_cast<const unsigned char*>(glob);
    Log("ReceiveCoreDataPtr address=%s", Hex(glob).c_str());
}

void __cdecl PreDestructor() { Log("PreDestructor"); }

void __cdecl Destructor() {
    for (HMODULE* loaded : {&g_loaded, &g_loadedInRun}) {
        if (*loaded != nullptr) FreeLibrary(*loaded);
        *loaded = nullptr;
    }
    // The record belongs to the core library; it can be gone already when
    // this plug-in lies in a slot below the core's.
    if (g_glob != nullptr && GetModuleHandleA(kesh::kCoreLibraryName) != nullptr) {
        DWORD exePath, code, table;
        std::memcpy(&exePath, g_glob + kesh::glob::kExePathText, 4);
        std::memcpy(&code, g_glob + kesh::glob::kCodeBlock, 4);
        std::memcpy(&table, g_glob + kesh::glob::kTableCopy, 4);
        Log("Destructor exepath=%s code=%s tablecopy=%s", Hex(exePath).c_str(), Hex(code).c_str(), Hex(table).c_str());
    } else {
        Log("Destructor record=%s", g_glob ? "gone" : "(none)");
    }
}

// Called by compiled test programs.
DWORD __cdecl StandInValue() {
    Log("StandInValue");
    const std::string load = Behaviour(kLoadLibraryInRun);
    if (!load.empty() && g_loadedInRun == nullptr) g_loadedInRun = LoadByBareName("RunLoadLibrary", load);
    return kPluginValue;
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
