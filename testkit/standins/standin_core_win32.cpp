// Recording stand-in of the core library: owns a GlobStruct, logs every call
// with the record fields that the launcher must have set by then, and offers
// a few functions for compiled test programs to call.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "image/core_interface.h"
#include "testkit/standins/standin_log_win32.h"
#include "testkit/standins/standin_names.h"
#include "testkit/standins/standin_snapshot_win32.h"

using namespace kesh::standin;

namespace {

// Larger than any offset the launcher touches, as a real core's record is.
constexpr size_t kGlobSize = 2048;
// Offset 920 is the table copy field, and the full record must lie past it with room to spare.
static_assert(kGlobSize >= 1024, "the record must reach past offset 920");

// Static storage, so every field starts at zero until the launcher writes it; KnownHandles and
// TableCopy rely on this by skipping zero fields.
alignas(16) unsigned char g_glob[kGlobSize];
// Set by PassErrorHandlerPtr. Word 0 receives the error number in StandInSetError and word 1 is
// read as the current line in CurrentLine.
DWORD* g_errorRecord = nullptr;
BYTE* g_variableSpace = nullptr;
// Kept so that DeleteVariableSpace knows how many bytes it may dump.
DWORD g_variableSpaceSize = 0;
BYTE* g_dataSpace = nullptr;

// Copies four bytes instead of dereferencing, so a field may sit at any offset, aligned or not.
DWORD Field(uint32_t offset) {
    DWORD value;
    std::memcpy(&value, g_glob + offset, 4);
    return value;
}

void SetField(uint32_t offset, DWORD value) { std::memcpy(g_glob + offset, &value, 4); }

// Treats the 32-bit value as the address of a NUL-terminated text and quotes it; 0 gives "(null)"
// and is never read.
std::string TextAt(DWORD address) {
    if (address == 0) return "(null)";
    return std::string("'") + reinterpret_cast<const char*>(address) + "'";
}

// The known plug-ins' handle fields that are set, as "offset:handle,...".
std::string KnownHandles() {
    std::string text;
    // Walks every four-byte field from the first plug-in handle field through the last, both
    // included.
    for (uint32_t offset = kesh::glob::kPluginHandlesFirst; offset <= kesh::glob::kPluginHandlesLast; offset += 4) {
        if (Field(offset) == 0) continue;
        if (!text.empty()) text += ",";
        text += std::to_string(offset) + ":" + Hex(Field(offset));
    }
    return "[" + text + "]";
}

// The table copy at 920 as "[slot:handle,...] flags=[slot,...]".
std::string TableCopy() {
    // The field holds the table's address. The table has 256 four-byte handles followed by 256
    // flag bytes starting at byte 1024.
    const DWORD address = Field(kesh::glob::kTableCopy);
    if (address == 0) return "(null)";
    const BYTE* table = reinterpret_cast<const BYTE*>(address);
    std::string handles, flags;
    for (int slot = 0; slot < 256; ++slot) {
        DWORD handle;
        std::memcpy(&handle, table + 4 * slot, 4);
        // For example, slot 3 holding handle 0x1000 with flag 1 gives "[3:0x00001000]
        // flags=[3=1]", and an all-zero table gives "[] flags=[]".
        if (handle != 0) handles += (handles.empty() ? "" : ",") + std::to_string(slot) + ":" + Hex(handle);
        const BYTE flag = table[1024 + slot];
        if (flag != 0) flags += (flags.empty() ? "" : ",") + std::to_string(slot) + "=" + std::to_string(flag);
    }
    return "[" + handles + "] flags=[" + flags + "]";
}

std::string HexBytes(const BYTE* bytes, DWORD size) {
    std::string text;
    char pair[3];
    for (DWORD i = 0; i < size; ++i) {
        // Two upper-case digits per byte; pair has room for them and the NUL.
        snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Gives 0 until the launcher has passed its error record.
DWORD CurrentLine() { return g_errorRecord ? g_errorRecord[1] : 0; }

}  // namespace

extern "C" {

DWORD __cdecl GetGlobPtr() {
    SnapshotOwnFolderOnce();  // the first call: the work folder as the program finds it
    // The GLOBPTR behaviour set to "0" makes this answer 0, so the launcher sees no record. Any
    // other value, or none, hands out g_glob.
    const DWORD result = Behaviour(kGlobPtrResult) == "0" ? 0 : reinterpret_cast<DWORD>(g_glob);
    Log("GetGlobPtr result=%s", Hex(result).c_str());
    return result;
}

void __cdecl PassCmdLineHandlerPtr(void* text) {
    Log("PassCmdLineHandlerPtr text=%s", TextAt(reinterpret_cast<DWORD>(text)).c_str());
}

void __cdecl PassErrorHandlerPtr(void* record) {
    // The pointer is only kept; it is read or written later by the StandIn functions.
    g_errorRecord = static_cast<DWORD*>(record);
    Log("PassErrorHandlerPtr address=%s", Hex(record).c_str());
}

void __cdecl PassEscapePtr(void* cell) { Log("PassEscapePtr address=%s", Hex(cell).c_str()); }

void __cdecl PassBreakOutPtr(void* cell) { Log("PassBreakOutPtr address=%s", Hex(cell).c_str()); }

void __cdecl PassStructurePatterns(void* patterns, DWORD size) {
    // The size is logged in full, but at most the first 64 bytes are dumped.
    Log("PassStructurePatterns size=%lu bytes=%s", size,
        HexBytes(static_cast<const BYTE*>(patterns), size > 64 ? 64 : size).c_str());
}

void __cdecl PassDLLs() {
    using namespace kesh::glob;
    // Logs the record fields that must be filled by this call. The work folder is read straight
    // from the record and printed with %.260s, so an unterminated field stops after 260
    // characters.
    Log("PassDLLs known=%s workfolder='%.260s' corevalue=%lu exepath=%s icon=%s", KnownHandles().c_str(),
        reinterpret_cast<const char*>(g_glob + kWorkFolderPath), Field(kCoreValue), TextAt(Field(kExePathText)).c_str(),
        Hex(Field(kIcon)).c_str());
}

DWORD __cdecl InitDisplay(DWORD mode, DWORD width, DWORD height, DWORD depth, HINSTANCE instance, char* title) {
    using namespace kesh::glob;
    Log("InitDisplay mode=%lu width=%lu height=%lu depth=%lu instance=%s title=%s hostwindow=%s hostvalue=%ld "
        "dxtext=%s tablesize=%lu table=%s",
        mode, width, height, depth, Hex(instance).c_str(), TextAt(reinterpret_cast<DWORD>(title)).c_str(),
        Hex(Field(kHostWindow)).c_str(), static_cast<long>(Field(kHostWindowValue)),
        TextAt(Field(kDirectXVersionText)).c_str(), Field(kTableCopySize), TableCopy().c_str());
    // Answers INITDISPLAY, or 0 by default. The long is cast to DWORD, so "-1" returns 0xFFFFFFFF.
    return static_cast<DWORD>(BehaviourNumber(kInitDisplayResult, 0));
}

DWORD __cdecl CreateVariableSpace(DWORD size) {
    g_variableSpace = static_cast<BYTE*>(std::malloc(size));
    // The size is recorded even when malloc fails.
    g_variableSpaceSize = size;
    // Not zero: the launcher must clear it.
    if (g_variableSpace) std::memset(g_variableSpace, 0xCD, size);
    Log("CreateVariableSpace size=%lu result=%s", size, Hex(g_variableSpace).c_str());
    return reinterpret_cast<DWORD>(g_variableSpace);
}

DWORD __cdecl CreateDataSpace(DWORD size) {
    g_dataSpace = static_cast<BYTE*>(std::malloc(size));
    // Filled with 0xCD like the variable space, so any byte the launcher does not write keeps that
    // value.
    if (g_dataSpace) std::memset(g_dataSpace, 0xCD, size);
    Log("CreateDataSpace size=%lu result=%s", size, Hex(g_dataSpace).c_str());
    return reinterpret_cast<DWORD>(g_dataSpace);
}

void __cdecl PassDataStatementPtr(char* start, char* end) {
    std::string records;
    // Reads 10-byte records while a whole record fits. Of 25 bytes, two records are read and the
    // last 5 bytes are skipped.
    for (char* record = start; record + 10 <= end; record += 10) {
        const BYTE type = static_cast<BYTE>(record[0]);
        DWORD slot;
        std::memcpy(&slot, record + 2, 4);
        records += (records.empty() ? "" : ",") + std::to_string(type);
        // Bytes 2 to 5 of a type-2 record are printed as the text they point at; for every other
        // type only the type is logged.
        if (type == 2) records += ":" + TextAt(slot);
    }
    // The dump is capped at 60 bytes, which is six whole records.
    Log("PassDataStatementPtr start=%s size=%ld records=[%s] bytes=%s", Hex(start).c_str(),
        static_cast<long>(end - start), records.c_str(),
        HexBytes(reinterpret_cast<const BYTE*>(start), end - start > 60 ? 60 : end - start).c_str());
}

void __cdecl DeleteSingleVariableAllocation(DWORD* allocation) {
    Log("DeleteSingleVariableAllocation value=%s", Hex(allocation).c_str());
}

DWORD __cdecl UnDimDD(DWORD allocation) {
    Log("UnDimDD value=%s", Hex(allocation).c_str());
    // Only logs the call and always reports 0.
    return 0;
}

void __cdecl DeleteDataSpace() {
    Log("DeleteDataSpace");
    // A second call frees nullptr, which does nothing.
    std::free(g_dataSpace);
    g_dataSpace = nullptr;
}

void __cdecl DeleteVariableSpace() {
    const DWORD shown = g_variableSpaceSize > 64 ? 64 : g_variableSpaceSize;
    // Dumps up to 64 bytes before freeing them. Bytes still 0xCD show where the launcher did not
    // clear the space.
    Log("DeleteVariableSpace bytes=%s", g_variableSpace ? HexBytes(g_variableSpace, shown).c_str() : "(none)");
    std::free(g_variableSpace);
    g_variableSpace = nullptr;
    g_variableSpaceSize = 0;
}

DWORD __cdecl CloseDisplay() {
    Log("CloseDisplay exepath=%s code=%s", Hex(Field(kesh::glob::kExePathText)).c_str(),
        Hex(Field(kesh::glob::kCodeBlock)).c_str());
    // Answers CLOSEDISPLAY, or 7 by default.
    return static_cast<DWORD>(BehaviourNumber(kCloseDisplayResult, 7));
}

// Called by compiled test programs.
void __cdecl StandInPrint(char* text) {
    Log("StandInPrint text=%s line=%lu", TextAt(reinterpret_cast<DWORD>(text)).c_str(), CurrentLine());
}

DWORD __cdecl StandInAdd(DWORD a, DWORD b) {
    Log("StandInAdd a=%lu b=%lu line=%lu", a, b, CurrentLine());
    // DWORD arithmetic, so the sum wraps modulo 2^32.
    return a + b;
}

void __cdecl StandInSetError(DWORD number) {
    Log("StandInSetError number=%lu line=%lu", number, CurrentLine());
    // The number is stored before any extra text is written, and only once an error record has
    // been passed.
    if (g_errorRecord) g_errorRecord[0] = number;
    // An extra error text behind the work folder path, as a core may leave one.
    const long extra = BehaviourNumber(kExtraErrorLength, 0);
    if (extra > 0) {
        unsigned char* field = g_glob + kesh::glob::kWorkFolderPath;
        // The path's length is capped one short of the field's size.
        const size_t path = strnlen(reinterpret_cast<const char*>(field), kesh::glob::kWorkFolderPathSize - 1);
        // The extra text starts after the path's NUL. Room is clamped so that the text's own NUL
        // is at most the last byte of g_glob.
        const size_t room = kGlobSize - (kesh::glob::kWorkFolderPath + path + 2);
        const size_t length = static_cast<size_t>(extra) < room ? static_cast<size_t>(extra) : room;
        // With a 10-character path and EXTRATEXT 5, bytes 11 to 15 of the field become 'x' and
        // byte 16 becomes NUL.
        std::memset(field + path + 1, 'x', length);
        field[path + 1 + length] = 0;
    }
}

void __cdecl StandInFault() {
    // Logged first; Log writes each line to disk as it goes, so the line survives the fault.
    Log("StandInFault line=%lu", CurrentLine());
    *static_cast<volatile DWORD*>(nullptr) = 1;
}

void __cdecl StandInThrow() {
    Log("StandInThrow line=%lu", CurrentLine());
    // What a throw of the platform's usual C++ compiler looks like from outside.
    const ULONG_PTR arguments[3] = {0x19930520, 0, 0};
    // Not continuable, so a handler cannot resume after this call.
    RaiseException(kForeignThrowCode, EXCEPTION_NONCONTINUABLE, 3, arguments);
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // This must come before any Behaviour call. Behaviour keys on OwnName, which caches the
        // file name of this module and would cache the executable's name if the module were not
        // yet set.
        SetOwnModule(module);
        // With ICONMODULE "self", the icon module field gets this library's handle; with "exe", it
        // gets the executable's handle.
        if (Behaviour(kIconModule) == "self") SetField(kesh::glob::kIconModule, reinterpret_cast<DWORD>(module));
        if (Behaviour(kIconModule) == "exe") {
            SetField(kesh::glob::kIconModule, reinterpret_cast<DWORD>(GetModuleHandleA(nullptr)));
        }
        LogLoad();
        // The launcher's progress window must be gone before the game's
        // libraries load; its class is made only when the window is shown.
        for (HWND progress = FindWindowExW(nullptr, nullptr, L"Kesh:Progress", nullptr); progress != nullptr;
             progress = FindWindowExW(nullptr, progress, L"Kesh:Progress", nullptr)) {
            // Every top-level window of this class is checked, but only those owned by this
            // process are logged.
            DWORD owner = 0;
            GetWindowThreadProcessId(progress, &owner);
            if (owner == GetCurrentProcessId()) Log("ProgressWindowOpenAtLoad");
        }
        WNDCLASSEXW progressClass = {};
        progressClass.cbSize = sizeof progressClass;
        // Asks for the class under the executable's instance. A class that is found means the
        // progress window was shown at some point.
        if (GetClassInfoExW(GetModuleHandleW(nullptr), L"Kesh:Progress", &progressClass)) Log("ProgressWindowWasShown");
        // A quit posted to the game's thread before it started is the game's
        // own loop's to take; it is only looked at here.
        MSG quit;
        // PM_NOREMOVE leaves the quit message queued.
        if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            Log("QuitWaitingAtLoad code=%d", static_cast<int>(quit.wParam));
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        Log("unload");
    }
    return TRUE;
}
