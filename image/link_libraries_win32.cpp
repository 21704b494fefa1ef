// Link, first half: the DirectX gate, the library search and loading, the
// core library's record, wiring, construction of the plug-ins that the core
// library does not manage, and the display.
#include <cstring>
#include <string>
#include <vector>

#include "common/host_window_values_win32.h"
#include "common/sealed_game.h"
#include "common/system_library_win32.h"
#include "common/work_folder_path_win32.h"
#include "directx/directx_gate_win32.h"
#include "image/core_interface.h"
#include "image/exe_block.h"
#include "image/link_library_list.h"
#include "image/link_state_win32.h"
#include "image/link_steps_win32.h"
#include "image/plugin_folder_trust_win32.h"
#include "image/reference_resolution.h"

namespace kesh {
namespace {

using image::kLastSlotId;

constexpr char kPluginsUser[] = "..\\plugins-user\\";
constexpr char kPluginsLicensed[] = "..\\plugins-licensed\\";
constexpr size_t kDependencyNameSize = 256;

using ConstructorFn = void(__cdecl*)();
using ReceiveCoreDataPtrFn = void(__cdecl*)(void*);

// The list in the portable view; the slot ids are copied, as DWORD and
// uint32_t are distinct types of the same size.
struct ListView {
    explicit ListView(const CEXEBlock& b) : slots(b.m_pLibrarySlots, b.m_pLibrarySlots + b.m_dwLibraryCount) {
        list.count = b.m_dwLibraryCount;
        list.slots = slots.data();
        list.names = b.m_pLibraryNames;
    }
    std::vector<uint32_t> slots;
    image::LibraryList list;
};

// An empty list stands for what image::LinkedLibraries says it does.
void AddImplicitCore(CEXEBlock& b) {
    if (b.m_dwLibraryCount != 0) return;
    const image::Library core = image::LinkedLibraries({}).front();
    b.m_pLibrarySlots = new DWORD[1]{core.slot};
    b.m_pLibraryDone = new DWORD[1]{0};
    b.m_pLibraryNames = new char*[1];
    b.m_pLibraryNames[0] = new char[core.name.size() + 1];
    std::memcpy(b.m_pLibraryNames[0], core.name.c_str(), core.name.size() + 1);
    b.m_dwLibraryCount = 1;
}

bool CheckList(const CEXEBlock& b, char** errorText) {
    const image::ListProblem problem = image::CheckLibraryList(ListView(b).list);
    switch (problem.kind) {
        case image::ListProblem::None: return true;
        case image::ListProblem::NoCoreLibrary:
            SetLinkError(errorText, "The program does not list the core library (%s)", kCoreLibraryName);
            return false;
        case image::ListProblem::KnownPluginBeforeCore:
            SetLinkError(errorText, "The program lists %s before the core library (%s)",
                         b.m_pLibraryNames[problem.entry], kCoreLibraryName);
            return false;
    }
    return false;
}

struct FoundLibrary {
    std::string candidate;  // relative to the folder it was found in
    bool inStartFolder = false;
};

// The plug-in folders beside the work folder, judged once a link and only
// when a library is not found before them: they are searched only where
// nobody but the player may put a file there (image/plugin_folder_trust_win32.h).
class PluginFolders {
public:
    explicit PluginFolders(const CEXEBlock& b) : m_workFolder(b.m_pWorkFolder) {}

    bool Searched() {
        if (!m_judged) m_searched = Judge();
        m_judged = true;
        return m_searched;
    }

private:
    bool Judge() const {
        // A sealed game runs what it carries. In the Windows folder's shared
        // temp the folders are anyone's, whatever its access list says.
        if (g_bSealedGame || g_bWorkFolderInSharedTemp) return false;
        const std::string above = std::string(m_workFolder) + "\\..";
        char holder[MAX_PATH];
        const DWORD length = GetFullPathNameA(above.c_str(), MAX_PATH, holder, nullptr);
        return length > 0 && length < MAX_PATH && OnlyThePlayerMayWrite(holder);
    }

    const char* m_workFolder;
    bool m_judged = false;
    bool m_searched = false;
};

// Start folder first, then the work folder and the two plug-in folders
// beside it; a sealed game's in the work folder alone. Leaves the folder of
// the find current (the work folder when nothing was found).
bool SearchLibrary(CEXEBlock& b, const char* name, PluginFolders& plugins, FoundLibrary& found) {
    if (!g_bSealedGame && b.m_pStartFolder[0] != '\0' && SetCurrentDirectoryA(b.m_pStartFolder) && b.FileExists(name)) {
        found = {name, true};
        return true;
    }
    SetCurrentDirectoryA(b.m_pWorkFolder);
    if (b.FileExists(name)) {
        found = {name, false};
        return true;
    }
    if (!plugins.Searched()) return false;
    for (const char* folder : {kPluginsUser, kPluginsLicensed}) {
        const std::string candidate = folder + std::string(name);
        if (b.FileExists(candidate.c_str())) {
            found = {candidate, false};
            return true;
        }
    }
    return false;
}

// By the full path of the file that passed the existence test, so that the
// platform's own search (an already loaded module of the same name, the
// system folder) cannot hand back another file. The libraries a plug-in
// imports are looked for beside it first. The slot table owns the handle.
HMODULE LoadFoundLibrary(const FoundLibrary& found) {
    char fullPath[MAX_PATH];
    const DWORD length = GetFullPathNameA(found.candidate.c_str(), MAX_PATH, fullPath, nullptr);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    return LoadLibraryFromItsFolder(fullPath).release();
}

// The core library: its entry points and its record. False when it yields
// no record, which everything after loading needs.
bool WireCoreLibrary(HMODULE core, const char* name, char** errorText) {
    LookUpCoreEntryPoints(core, g_CoreEntryPoints);
    if (g_CoreEntryPoints.GetGlobPtr != nullptr) {
        g_pGlobStruct = reinterpret_cast<unsigned char*>(g_CoreEntryPoints.GetGlobPtr());
    }
    if (g_pGlobStruct != nullptr) return true;
    SetLinkError(errorText, "The core library (%s) gives no shared record", name);
    return false;
}

// By list name, not by path.
bool WireLibrary(const char* name, DWORD slot, char** errorText) {
    if (image::IsCoreLibrary(name)) return WireCoreLibrary(g_hPluginHandles[slot], name, errorText);
    const uint32_t offset = image::KnownPluginOffset(name);
    // The list check put the core library, and so the record, first.
    if (offset != 0 && g_pGlobStruct != nullptr) {
        WriteGlobField(offset, reinterpret_cast<DWORD>(g_hPluginHandles[slot]));
    }
    if (offset == 0 || image::IsTesk(name)) g_bConstructFlags[slot] = 1;
    return true;
}

// False (with the message written) when the link cannot go on. Leaves the
// work folder current.
bool LoadLibraries(CEXEBlock& b, char** errorText) {
    PluginFolders plugins(b);
    for (DWORD i = 0; i < b.m_dwLibraryCount; ++i) {
        const DWORD slot = b.m_pLibrarySlots[i];
        if (slot > kLastSlotId) continue;
        b.m_pLibraryDone[i] = 1;
        const char* name = b.m_pLibraryNames[i];
        if (!image::IsExeEntry(name)) {
            FoundLibrary found;
            if (!SearchLibrary(b, name, plugins, found)) {
                SetCurrentDirectoryA(b.m_pWorkFolder);
                if (image::IsModelConverter(name)) continue;
                SetLinkError(errorText, "Could not find a DLL (%s%s)", kPluginsLicensed, name);
                return false;
            }
            g_hPluginHandles[slot] = LoadFoundLibrary(found);
            SetCurrentDirectoryA(b.m_pWorkFolder);
            if (g_hPluginHandles[slot] == nullptr) {
                SetLinkError(errorText, "Failed to load DLL (%lu: %s)", slot, found.candidate.c_str());
                return false;
            }
        }
        if (!WireLibrary(name, slot, errorText)) return false;
    }
    return true;
}

void WriteRecordBasics(const CEXEBlock& b) {
    char* workFolder = reinterpret_cast<char*>(g_pGlobStruct + glob::kWorkFolderPath);
    std::memset(workFolder, 0, glob::kWorkFolderPathSize);
    lstrcpynA(workFolder, b.m_pWorkFolder, glob::kWorkFolderPathSize);
    WriteGlobField(glob::kExePathText, reinterpret_cast<DWORD>(b.m_pExePath));
    WriteGlobField(glob::kCoreValue, b.m_dwCoreValue);
    HMODULE iconModule = reinterpret_cast<HMODULE>(ReadGlobField(glob::kIconModule));
    HICON icon = LoadIconA(iconModule, MAKEINTRESOURCEA(kIconResourceId));
    WriteGlobField(glob::kIcon, reinterpret_cast<DWORD>(icon));
}

void WireCore(CEXEBlock& b, char* commandLine) {
    const CoreEntryPoints& core = g_CoreEntryPoints;
    if (core.PassCmdLineHandlerPtr) core.PassCmdLineHandlerPtr(commandLine);
    if (core.PassErrorHandlerPtr) core.PassErrorHandlerPtr(&b.m_dwRuntimeErrorDWORD);
    if (core.PassEscapePtr) core.PassEscapePtr(&g_dwEscapeCell);
    if (core.PassBreakOutPtr) core.PassBreakOutPtr(&g_dwBreakOutCell);
    if (core.PassStructurePatterns) core.PassStructurePatterns(b.m_pStructurePatterns, b.m_dwStructurePatternSize);
    if (core.PassDLLs) core.PassDLLs();
}

// The first loaded entry of the list with that name, or null.
HMODULE ListedModule(const CEXEBlock& b, const char* name) {
    for (DWORD i = 0; i < b.m_dwLibraryCount; ++i) {
        if (b.m_pLibrarySlots[i] <= kLastSlotId && image::SameLibraryName(b.m_pLibraryNames[i], name)) {
            return g_hPluginHandles[b.m_pLibrarySlots[i]];
        }
    }
    return nullptr;
}

void HandOverDependencies(const CEXEBlock& b, HMODULE plugin) {
    const auto count = LookUpExport<GetNumDependenciesFn>(plugin, plugin_export::GetNumDependencies);
    const auto dependency = LookUpExport<GetDependencyIDFn>(plugin, plugin_export::GetDependencyID);
    const auto receive =
        LookUpExport<ReceiveDependenciesHinstanceFn>(plugin, plugin_export::ReceiveDependenciesHinstance);
    const int n = count ? count() : 0;
    // Without GetDependencyID the dependencies cannot be named: there are none.
    if (dependency == nullptr) return;
    for (int index = 0; index < n; ++index) {
        const char* name = dependency(index);
        if (name == nullptr) continue;
        char copy[kDependencyNameSize];
        lstrcpynA(copy, name, kDependencyNameSize);  // a longer name is cut
        HMODULE module = ListedModule(b, copy);
        if (module != nullptr && receive != nullptr) receive(copy, module);
    }
}

// Every library is loaded before the first constructor runs; each plug-in is
// constructed before it learns its dependencies.
void ConstructPlugins(const CEXEBlock& b) {
    for (DWORD i = 0; i < b.m_dwLibraryCount; ++i) {
        const DWORD slot = b.m_pLibrarySlots[i];
        if (slot > kLastSlotId || g_bConstructFlags[slot] != 1) continue;
        HMODULE plugin = g_hPluginHandles[slot];
        if (const auto constructor = LookUpExport<ConstructorFn>(plugin, plugin_export::Constructor)) constructor();
        HandOverDependencies(b, plugin);
    }
}

void CopyTables() {
    if (ReadGlobField(glob::kTableCopy) != 0) return;
    BYTE* table = new BYTE[glob::kTableCopyBytes];
    std::memcpy(table, g_hPluginHandles, sizeof g_hPluginHandles);
    std::memcpy(table + sizeof g_hPluginHandles, g_bConstructFlags, sizeof g_bConstructFlags);
    g_pTableCopy = table;
    WriteGlobField(glob::kTableCopySize, glob::kTableCopyBytes);
    WriteGlobField(glob::kTableCopy, reinterpret_cast<DWORD>(table));
}

void HandOverHostWindow() {
    if (g_nHostWindowValue != 0) {
        WriteGlobField(glob::kHostWindowValue, static_cast<DWORD>(g_nHostWindowValue));
        WriteGlobField(glob::kHostWindow, reinterpret_cast<DWORD>(g_hHostWindow));
    } else if (g_hHostWindow != nullptr) {
        DestroyWindow(g_hHostWindow);
        g_hHostWindow = nullptr;
    }
}

bool OpenDisplay(CEXEBlock& b, HINSTANCE instance, char** errorText) {
    if (g_CoreEntryPoints.InitDisplay == nullptr) {
        SetLinkError(errorText, "The core library (%s) cannot open the display", kCoreLibraryName);
        return false;
    }
    return g_CoreEntryPoints.InitDisplay(b.m_dwDisplayMode, b.m_dwDisplayWidth, b.m_dwDisplayHeight, b.m_dwDisplayDepth,
                                         instance, b.m_pTitle) != 1;
}

void PassCoreDataToPlugins(const CEXEBlock& b) {
    for (DWORD i = 0; i < b.m_dwLibraryCount; ++i) {
        const DWORD slot = b.m_pLibrarySlots[i];
        if (slot > kLastSlotId || g_bConstructFlags[slot] != 1) continue;
        const auto receive =
            LookUpExport<ReceiveCoreDataPtrFn>(g_hPluginHandles[slot], plugin_export::ReceiveCoreDataPtr);
        if (receive) receive(g_pGlobStruct);
    }
}

}  // namespace

bool LinkLibraries(CEXEBlock& b, HINSTANCE instance, char** errorText, char* commandLine) {
    AddImplicitCore(b);
    const bool gatePassed = b.CheckDirectX(image::ListsDirectX9Plugin(ListView(b).list) ? 0 : 1);
    // A current folder that cannot be read whole is no start folder: the
    // search then begins in the work folder.
    const DWORD startLength = GetCurrentDirectoryA(MAX_PATH, b.m_pStartFolder);
    if (startLength == 0 || startLength >= MAX_PATH) b.m_pStartFolder[0] = '\0';
    SetCurrentDirectoryA(b.m_pWorkFolder);
    if (!gatePassed || !CheckList(b, errorText)) return false;

    std::memset(g_hPluginHandles, 0, sizeof g_hPluginHandles);
    std::memset(g_bConstructFlags, 0, sizeof g_bConstructFlags);
    const bool loaded = LoadLibraries(b, errorText);
    if (g_pGlobStruct != nullptr) WriteRecordBasics(b);
    if (!loaded) return false;

    WireCore(b, commandLine);
    ConstructPlugins(b);
    CopyTables();
    WriteGlobField(glob::kDirectXVersionText, reinterpret_cast<DWORD>(g_szDirectXVersionText));
    HandOverHostWindow();
    if (!OpenDisplay(b, instance, errorText)) return false;
    PassCoreDataToPlugins(b);
    return true;
}

}  // namespace kesh
