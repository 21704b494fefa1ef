// Link, second half: the variable and data spaces, reference resolution and
// patching, and the final steps that every link runs.
#include <cstring>
#include <vector>

#include "image/core_interface.h"
#include "image/exe_block.h"
#include "image/link_state_win32.h"
#include "image/link_steps_win32.h"
#include "image/reference_resolution.h"

namespace kesh {
namespace {

// The cast compiles only where pointers are 32 bits wide, which every address written to the
// record and the reference tables relies on.
DWORD AddressOf(const void* pointer) { return reinterpret_cast<DWORD>(pointer); }

// DWORD and uint32_t are distinct types of the same size: the portable
// resolution gets copies.
std::vector<uint32_t> Copy(const DWORD* values, DWORD count) {
    // A zero count gives an empty vector without reading values, so callers pass 0 for a null
    // table.
    return count == 0 ? std::vector<uint32_t>() : std::vector<uint32_t>(values, values + count);
}

bool CreateVariableSpace(CEXEBlock& b, char** errorText) {
    // A zero size becomes 1, so the core library is still asked for space and a null answer always
    // means failure.
    if (b.m_dwVariableSpaceSize == 0) b.m_dwVariableSpaceSize = 1;
    if (g_CoreEntryPoints.CreateVariableSpace != nullptr) {
        b.m_pVariableSpace = reinterpret_cast<BYTE*>(g_CoreEntryPoints.CreateVariableSpace(b.m_dwVariableSpaceSize));
    }
    if (b.m_pVariableSpace == nullptr) {
        SetLinkError(errorText, "The core library (%s) gave no variable space of %lu bytes", kCoreLibraryName,
                     b.m_dwVariableSpaceSize);
        return false;
    }
    // Zeroed here, so every variable starts at zero whatever the core library handed back.
    std::memset(b.m_pVariableSpace, 0, b.m_dwVariableSpaceSize);
    return true;
}

bool CreateDataSpace(CEXEBlock& b, char** errorText) {
    // Unlike the variable space, a zero-size data space is not created, and m_pDataSpace keeps its
    // current value for the reference tables.
    if (b.m_dwDataSpaceSize == 0) return true;
    if (g_CoreEntryPoints.CreateDataSpace != nullptr) {
        b.m_pDataSpace = reinterpret_cast<BYTE*>(g_CoreEntryPoints.CreateDataSpace(b.m_dwDataSpaceSize));
    }
    if (b.m_pDataSpace == nullptr) {
        SetLinkError(errorText, "The core library (%s) gave no data space of %lu bytes", kCoreLibraryName,
                     b.m_dwDataSpaceSize);
        return false;
    }
    // Without m_pDataRecords the fill gets zero records. Without m_pDataStrings every text address
    // stays 0.
    const DWORD records = b.m_pDataRecords != nullptr ? b.m_dwDataCount : 0;
    std::vector<uint32_t> textAddresses(records, 0);
    for (DWORD i = 0; i < records && b.m_pDataStrings != nullptr; ++i)
        textAddresses[i] = AddressOf(b.m_pDataStrings[i]);
    image::FillDataSpace(b.m_pDataSpace, b.m_dwDataSpaceSize, b.m_pDataRecords, records, textAddresses.data());
    // The core library gets the space as a start and a one-past-end pointer: 16 bytes at start
    // give start+16.
    if (g_CoreEntryPoints.PassDataStatementPtr != nullptr) {
        char* start = reinterpret_cast<char*>(b.m_pDataSpace);
        g_CoreEntryPoints.PassDataStatementPtr(start, start + b.m_dwDataSpaceSize);
    }
    return true;
}

// The list name of the entry whose slot id is slot.
const char* ListNameOfSlot(const CEXEBlock& b, uint32_t slot) {
    // The first entry with that slot id wins. An empty name is returned when none matches, so the
    // message still formats.
    for (DWORD i = 0; i < b.m_dwLibraryCount; ++i) {
        if (b.m_pLibrarySlots[i] == slot) return b.m_pLibraryNames[i];
    }
    return "";
}

void ReportFailure(const CEXEBlock& b, const image::ResolutionFailure& failure, char** errorText) {
    switch (failure.kind) {
        case image::ResolutionFailure::None: break;
        case image::ResolutionFailure::MissingFunction:
            // failure.value serves both as the index into m_pFunctionNames and as the number
            // printed before the library name.
            SetLinkError(errorText, "Could not find function '%s' in %lu:%s", b.m_pFunctionNames[failure.value],
                         static_cast<unsigned long>(failure.value), ListNameOfSlot(b, failure.slot));
            break;
        case image::ResolutionFailure::FunctionOutOfRange:
            SetLinkError(errorText, "Could not find function %lu: the program has %lu functions",
                         static_cast<unsigned long>(failure.value), b.m_dwFunctionCount);
            break;
        case image::ResolutionFailure::MissingString:
            SetLinkError(errorText, "Could not find dynamic string during referencing");
            break;
    }
}

// Passed to the resolution as its per-function lookup. A slot whose handle the loader left null,
// such as a missing model converter, reads as NoModule, which is distinct from a loaded library
// that lacks the name.
image::FunctionLookup LookUpFunction(uint32_t slot, const char* name) {
    HMODULE module = g_hPluginHandles[slot];
    if (module == nullptr) return {image::FunctionLookup::NoModule, 0};
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) return {image::FunctionLookup::NotFound, 0};
    return {image::FunctionLookup::Found, AddressOf(reinterpret_cast<void*>(address))};
}

}  // namespace

bool LinkReferences(CEXEBlock& b, char** errorText) {
    // The reference stage runs: from here on teardown destructs and unloads.
    g_bLinked = true;
    // A data-space failure comes after g_bLinked is set, so teardown still destructs and unloads.
    if (!CreateVariableSpace(b, errorText) || !CreateDataSpace(b, errorText)) return false;

    std::vector<uint32_t> stringAddresses(b.m_pStrings != nullptr ? b.m_dwStringCount : 0);
    for (size_t i = 0; i < stringAddresses.size(); ++i) stringAddresses[i] = AddressOf(b.m_pStrings[i]);

    // All three reference tables must be present. One null pointer makes the count 0, and the
    // resolution then sees no references at all.
    const DWORD referenceCount =
        b.m_pReferenceOffsets != nullptr && b.m_pReferenceTypes != nullptr && b.m_pReferenceValues != nullptr
            ? b.m_dwReferenceCount
            : 0;
    // Likewise, both function tables must be present, or the program is treated as having no
    // functions.
    const DWORD functionCount =
        b.m_pFunctionSlots != nullptr && b.m_pFunctionNames != nullptr ? b.m_dwFunctionCount : 0;
    const std::vector<uint32_t> offsets = Copy(b.m_pReferenceOffsets, referenceCount);
    const std::vector<uint32_t> types = Copy(b.m_pReferenceTypes, referenceCount);
    const std::vector<uint32_t> values = Copy(b.m_pReferenceValues, referenceCount);
    const std::vector<uint32_t> functionSlots = Copy(b.m_pFunctionSlots, functionCount);

    image::ReferenceTables tables;
    tables.count = referenceCount;
    tables.offsets = offsets.data();
    tables.types = types.data();
    tables.values = values.data();
    tables.functionCount = functionCount;
    tables.functionSlots = functionSlots.data();
    tables.functionNames = b.m_pFunctionNames;
    tables.stringCount = static_cast<uint32_t>(stringAddresses.size());
    tables.stringAddresses = stringAddresses.data();
    // The cells the code may refer to, in this order: runtime error, escape, break-out, error
    // line. The first three are the cells WireCore handed to the core library.
    tables.cells = {AddressOf(&b.m_dwRuntimeErrorDWORD), AddressOf(&g_dwEscapeCell), AddressOf(&g_dwBreakOutCell),
                    AddressOf(&b.m_dwRuntimeErrorLineDWORD)};
    tables.variableSpace = AddressOf(b.m_pVariableSpace);
    tables.dataSpace = AddressOf(b.m_pDataSpace);

    // Resolution finishes before any byte of code is patched, so a failure only writes the message
    // and leaves the code as it was.
    const image::Resolution resolution = image::ResolveReferences(tables, LookUpFunction);
    if (!resolution.ok()) {
        ReportFailure(b, resolution.failure, errorText);
        return false;
    }
    // A null code block patches zero bytes.
    image::PatchCode(b.m_pCode, b.m_pCode != nullptr ? b.m_dwCodeSize : 0, tables, resolution);
    return true;
}

void FinishLink(CEXEBlock& b) {
    // The record gets the code block's address only when the core library produced a record.
    if (g_pGlobStruct != nullptr) WriteGlobField(glob::kCodeBlock, AddressOf(b.m_pCode));
    // This returns to the folder that was current when the link began. An empty start folder, one
    // that could not be read, leaves the work folder current.
    if (b.m_pStartFolder != nullptr && b.m_pStartFolder[0] != '\0') SetCurrentDirectoryA(b.m_pStartFolder);
}

}  // namespace kesh
