// The arithmetic of linking, apart from the libraries that it looks into:
// what each reference resolves to, what is written into the code, and how
// the data space is filled. Portable: addresses are plain 32-bit numbers
// here; the Win32 layer hands in the real ones.
//
// Rules that the image is assumed to keep but that are checked here anyway,
// because a breach would write outside a block:
//   - a field whose offset + 4 passes the code size is never written;
//   - a data record's text address is written only when the whole record
//     lies inside the data space, and the copy never reads past the records.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kesh::image {

// Addresses of the four cells that type-3 values 4, 8, 12 and 16 name.
struct CellAddresses {
    uint32_t runtimeError = 0;
    uint32_t escape = 0;
    uint32_t breakOut = 0;
    uint32_t errorLine = 0;
};

// Type 3: one of the four cells, or the variable at that byte offset.
uint32_t ResolveCell(uint32_t value, const CellAddresses& cells, uint32_t variableSpace);

// Type 6: the record's address in the data space (wraps like the 32-bit sum it is).
uint32_t DataStatementAddress(uint32_t dataSpace, uint32_t index);

// The word that patching writes: type 5 becomes the displacement from the end
// of the field to the target; every other type is written as resolved.
uint32_t PatchedWord(uint32_t type, uint32_t offset, uint32_t resolved);

// True when 4 bytes at offset lie inside a block of size bytes (no overflow).
bool WordInside(uint32_t offset, uint32_t size);

// What looking a function up in its library found.
struct FunctionLookup {
    enum Kind { NoModule, Found, NotFound } kind = NoModule;
    uint32_t address = 0;
};

// The image's tables that resolution reads; the counts govern the arrays.
struct ReferenceTables {
    uint32_t count = 0;
    const uint32_t* offsets = nullptr;
    const uint32_t* types = nullptr;
    const uint32_t* values = nullptr;
    uint32_t functionCount = 0;
    const uint32_t* functionSlots = nullptr;
    const char* const* functionNames = nullptr;
    uint32_t stringCount = 0;
    const uint32_t* stringAddresses = nullptr;  // address of each dynamic string's text
    CellAddresses cells;
    uint32_t variableSpace = 0;
    uint32_t dataSpace = 0;
};

// Why the pass failed; the last failure met is the one reported.
struct ResolutionFailure {
    enum Kind {
        None,
        MissingFunction,     // the export is not in its loaded library
        FunctionOutOfRange,  // a type-1 value at or above the function count
        MissingString,       // a type-2 value at or above the string count
    } kind = None;
    uint32_t reference = 0;  // index of the reference
    uint32_t value = 0;      // its value (function or string index)
    uint32_t slot = 0;       // MissingFunction: the library's slot
};

struct Resolution {
    // One word per reference, before the type-5 adjustment. An unresolved
    // reference (a name other than the hooks in a slot without module, or a
    // type outside 1 to 6) holds 0, so that patching never writes an
    // undefined value.
    std::vector<uint32_t> resolved;
    ResolutionFailure failure;
    bool ok() const { return failure.kind == ResolutionFailure::None; }
};

// Looks function `name` up in the module of `slot` (slot <= kLastSlotId).
using FunctionLookupFn = std::function<FunctionLookup(uint32_t slot, const char* name)>;

// Resolves every reference in order. A missing function ends the pass; a
// missing string is noted and the pass goes on, so a later failure replaces it.
Resolution ResolveReferences(const ReferenceTables& tables, const FunctionLookupFn& lookup);

// Writes every resolved word into the code, adjusting type 5; fields that do
// not lie inside the code (codeSize bytes) are skipped.
void PatchCode(uint8_t* code, uint32_t codeSize, const ReferenceTables& tables, const Resolution& resolution);

// Fills the data space: a copy of the records (what the space holds beyond
// the records is zeroed), then for every record of type 2 the address of its
// text in bytes 2 to 5. Records that do not lie wholly in the space get nothing.
void FillDataSpace(uint8_t* space, uint32_t spaceSize, const uint8_t* records, uint32_t recordCount,
                   const uint32_t* textAddresses);

}  // namespace kesh::image
