/*
 * Turns each reference of the image into a 32-bit word, writes those words into the code, and
 * fills the data space. ResolveReferences walks the tables once and yields a Resolution whose
 * resolved vector lines up index for index with the references. PatchCode then reads the same
 * tables with that vector, so it must run after resolution and be given the same tables. Function
 * references go through the caller's lookup; every other kind is computed here from table values
 * and base addresses.
 */
#include "image/reference_resolution.h"

#include <cstring>

#include "common/byte_cursor.h"
#include "image/exe_image_format.h"

namespace kesh::image {

// A value that matches none of the four cell constants is a byte offset into the variable space:
// with variableSpace 0x1000 and value 36 the result is 0x1024, wrapping as unsigned 32-bit.
uint32_t ResolveCell(uint32_t value, const CellAddresses& cells, uint32_t variableSpace) {
    switch (value) {
        case kCellRuntimeError: return cells.runtimeError;
        case kCellEscape: return cells.escape;
        case kCellBreakOut: return cells.breakOut;
        case kCellErrorLine: return cells.errorLine;
        default: return variableSpace + value;
    }
}

uint32_t DataStatementAddress(uint32_t dataSpace, uint32_t index) {
    // With record size R, index 3 gives dataSpace + 3R; the product and the sum are 32-bit and
    // wrap.
    return dataSpace + static_cast<uint32_t>(kDataRecordSize) * index;
}

uint32_t PatchedWord(uint32_t type, uint32_t offset, uint32_t resolved) {
    // Type 5 values are copied raw at resolution, so target and offset are both positions in the
    // code block: a target of 0x500 at a field offset of 0x100 gives 0x500 - 0x100 - 4 = 0x3FC,
    // measured from the field's end.
    return type == kRefCodeTarget ? resolved - offset - 4 : resolved;
}

// Testing size first keeps size - 4 from wrapping. Comparing against size - 4 rather than offset +
// 4 avoids overflow when the offset is near 0xFFFFFFFF. Size 10 allows offsets 0 to 6; size 3
// allows none.
bool WordInside(uint32_t offset, uint32_t size) { return size >= 4 && offset <= size - 4; }

namespace {

// Type 1. Returns false when the pass must end.
bool ResolveFunction(const ReferenceTables& t, uint32_t reference, const FunctionLookupFn& lookup, Resolution& result) {
    const uint32_t index = t.values[reference];
    // The index is checked before it is used in functionSlots and functionNames.
    if (index >= t.functionCount) {
        result.failure = {ResolutionFailure::FunctionOutOfRange, reference, index, 0};
        return false;
    }
    const uint32_t slot = t.functionSlots[index];
    const char* name = t.functionNames[index];
    FunctionLookup found;
    // A slot above kLastSlotId is never looked up, so found keeps its default NoModule and the
    // reference resolves to 0, the same as an empty slot.
    if (slot <= kLastSlotId) found = lookup(slot, name);
    switch (found.kind) {
        case FunctionLookup::Found: result.resolved[reference] = found.address; return true;
        case FunctionLookup::NotFound:
            result.failure = {ResolutionFailure::MissingFunction, reference, index, slot};
            return false;
        case FunctionLookup::NoModule:
            // Every name resolves to 0 there: the hooks (DHookS, DHookJ,
            // DHookR) mean "nothing to call", and any other name has nothing
            // to be found in.
            result.resolved[reference] = 0;
            return true;
    }
    // Reached only for a kind outside the enum; the entry keeps the 0 set by assign.
    return true;
}

}  // namespace

Resolution ResolveReferences(const ReferenceTables& t, const FunctionLookupFn& lookup) {
    Resolution result;
    // Starting from zeros means any entry that is unresolved, or lies past an early stop, holds 0.
    result.resolved.assign(t.count, 0);
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t value = t.values[i];
        switch (t.types[i]) {
            case kRefFunction:
                // A false result returns at once with the partial vector and the failure set.
                if (!ResolveFunction(t, i, lookup, result)) return result;
                break;
            case kRefString:
                if (value < t.stringCount) {
                    result.resolved[i] = t.stringAddresses[value];
                } else {
                    // There is no return here, so the pass goes on, the entry stays 0, and a later
                    // failure of any kind overwrites this one.
                    result.failure = {ResolutionFailure::MissingString, i, value, 0};
                }
                break;
            case kRefCell: result.resolved[i] = ResolveCell(value, t.cells, t.variableSpace); break;
            case kRefConstant:
            // Constants and code targets keep their raw value; type 5 is adjusted only when
            // patching.
            case kRefCodeTarget: result.resolved[i] = value; break;
            case kRefDataStatement: result.resolved[i] = DataStatementAddress(t.dataSpace, value); break;
            default: break;  // unknown type: stays 0
        }
    }
    return result;
}

void PatchCode(uint8_t* code, uint32_t codeSize, const ReferenceTables& t, const Resolution& resolution) {
    // The second bound keeps the index inside resolved even for a Resolution that is shorter than
    // the tables.
    for (uint32_t i = 0; i < t.count && i < resolution.resolved.size(); ++i) {
        const uint32_t offset = t.offsets[i];
        // A field that does not fit wholly inside the code is skipped silently, and its entry is
        // still counted as resolved.
        if (!WordInside(offset, codeSize)) continue;
        StoreU32(code + offset, PatchedWord(t.types[i], offset, resolution.resolved[i]));
    }
}

void FillDataSpace(uint8_t* space, uint32_t spaceSize, const uint8_t* records, uint32_t recordCount,
                   const uint32_t* textAddresses) {
    // The product is taken in 64 bits so that a large recordCount cannot wrap. The copy is the
    // smaller of the record bytes and spaceSize.
    const uint64_t recordBytes = static_cast<uint64_t>(recordCount) * kDataRecordSize;
    const uint32_t copied = recordBytes < spaceSize ? static_cast<uint32_t>(recordBytes) : spaceSize;
    if (copied != 0) std::memcpy(space, records, copied);
    // Space beyond the copied records is zeroed, so it never keeps old contents.
    if (copied < spaceSize) std::memset(space + copied, 0, spaceSize - copied);
    for (uint32_t i = 0; i < recordCount; ++i) {
        const uint64_t start = static_cast<uint64_t>(i) * kDataRecordSize;
        // Records are laid out one after another, so once one passes the end of the space, every
        // later one does too.
        if (start + kDataRecordSize > spaceSize) break;
        // A record's first byte is its type. textAddresses is read at the record's index, so it
        // needs an entry for each record.
        if (records[start] != kDataRecordText) continue;
        StoreU32(space + start + kDataRecordValueOffset, textAddresses[i]);
    }
}

}  // namespace kesh::image
