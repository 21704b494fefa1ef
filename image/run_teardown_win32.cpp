// Run, FreeProgramData and UnloadLibraries: the program's run and the
// teardown, which releases exactly what linking made.
#include <cstring>

#include "common/byte_cursor.h"
#include "image/core_interface.h"
#include "image/exe_block.h"
#include "image/exe_image_format.h"
#include "image/link_state_win32.h"
#include "image/link_steps_win32.h"
#include "image/reference_resolution.h"

namespace {

using ProgramEntry = void (*)();
using TeardownFn = void(__cdecl*)();

constexpr uint8_t kDataRecordAllocation = 3;
// What the core library is handed for each type-3 data record.
constexpr uintptr_t kDataRecordAllocationValue = 5;

}  // namespace

bool CEXEBlock::Run(bool linked) {
    if (linked && m_pCode != nullptr) reinterpret_cast<ProgramEntry>(m_pCode)();
    return linked;
}

DWORD CEXEBlock::FreeProgramData() {
    const kesh::CoreEntryPoints& core = kesh::g_CoreEntryPoints;
    if (m_pDataSpace != nullptr && core.DeleteSingleVariableAllocation != nullptr) {
        for (DWORD offset = 0; offset < m_dwDataSpaceSize; offset += kesh::image::kDataRecordSize) {
            if (m_pDataSpace[offset] == kDataRecordAllocation) {
                core.DeleteSingleVariableAllocation(reinterpret_cast<DWORD*>(kDataRecordAllocationValue));
            }
        }
    }
    if (core.DeleteDataSpace != nullptr) core.DeleteDataSpace();

    if (m_pVariableSpace != nullptr && m_pVariableAllocOffsets != nullptr && m_pVariableAllocKinds != nullptr) {
        for (DWORD i = 0; i < m_dwVariableAllocCount; ++i) {
            // An offset outside the space names no variable.
            if (!kesh::image::WordInside(m_pVariableAllocOffsets[i], m_dwVariableSpaceSize)) continue;
            const DWORD allocation = kesh::LoadU32(m_pVariableSpace + m_pVariableAllocOffsets[i]);
            if (m_pVariableAllocKinds[i] == kesh::image::kAllocationArray) {
                if (core.UnDimDD != nullptr) core.UnDimDD(allocation);
            } else if (core.DeleteSingleVariableAllocation != nullptr) {
                core.DeleteSingleVariableAllocation(reinterpret_cast<DWORD*>(allocation));
            }
        }
    }
    if (core.DeleteVariableSpace != nullptr) core.DeleteVariableSpace();
    return core.CloseDisplay != nullptr ? core.CloseDisplay() : 0;
}

void CEXEBlock::UnloadLibraries() {
    using namespace kesh;
    if (g_pGlobStruct != nullptr && g_pTableCopy != nullptr &&
        ReadGlobField(glob::kTableCopy) == reinterpret_cast<DWORD>(g_pTableCopy)) {
        delete[] g_pTableCopy;
        WriteGlobField(glob::kTableCopy, 0);
    }
    g_pTableCopy = nullptr;

    FreeContents();
    // The path text and the code block are gone: a plug-in that reads the
    // record from here on finds null, not freed memory.
    if (g_pGlobStruct != nullptr) {
        WriteGlobField(glob::kExePathText, 0);
        WriteGlobField(glob::kCodeBlock, 0);
    }
    if (!g_bLinked) return;

    for (int slot = kSlotCount - 1; slot >= 0; --slot) {
        if (g_bConstructFlags[slot] != 1) continue;
        if (TeardownFn preDestructor = LookUpExport<TeardownFn>(g_hPluginHandles[slot], plugin_export::PreDestructor))
            preDestructor();
    }
    for (int slot = kSlotCount - 1; slot >= 0; --slot) {
        if (g_bConstructFlags[slot] == 1) {
            if (TeardownFn destructor = LookUpExport<TeardownFn>(g_hPluginHandles[slot], plugin_export::Destructor))
                destructor();
            g_bConstructFlags[slot] = 0;
        }
        if (g_hPluginHandles[slot] != nullptr) {
            FreeLibrary(g_hPluginHandles[slot]);
            g_hPluginHandles[slot] = nullptr;
        }
    }
    // Both belonged to the core library, which is unloaded now.
    g_pGlobStruct = nullptr;
    g_CoreEntryPoints = CoreEntryPoints();
}
