// The program image file (_virtual.dat), defined once for the launcher, the
// pack tool, the test kit and the tests. Portable: takes bytes, returns values.
//
// Every integer is a little-endian u32; a string is a u32 length n and n bytes
// without terminator. No magic, no version, no padding: the fields follow one
// another in this order, each array governed by a count read before it.
//
//   1-4   display mode, width, height, depth
//   5     title, 256 bytes (file bytes 16..271)
//   6-9   library count L, L slot ids, L names, L marks
//   10-13 reference count R, R offsets, R types, R values
//   14-15 error text count E, E texts
//   16-17 code size C, C code bytes
//   18-20 function count F, F slots, F names
//   21-22 dynamic string count S, S texts
//   23-25 data statement count D, D records of 10 bytes, D texts
//   26-27 variable space size, data space size (= 10 x D)
//   28-30 variable allocation count A, A offsets, A kinds
//   31-32 structure pattern size P, P bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kesh::image {

inline constexpr size_t kTitleSize = 256;
inline constexpr size_t kTitleOffset = 16;
inline constexpr size_t kLibraryCountOffset = kTitleOffset + kTitleSize;  // 272
inline constexpr size_t kDataRecordSize = 10;
inline constexpr size_t kDataRecordValueOffset = 2;  // bytes 2..5: the text address of a type-2 record
inline constexpr uint8_t kDataRecordText = 2;
inline constexpr uint32_t kLastSlotId = 255;
inline constexpr uint32_t kAllocationArray = 1;   // any other kind is a single allocation
inline constexpr char kExeLibraryName[] = "EXE";  // names no file
static_assert(kLibraryCountOffset == 272, "the library count sits right after the title");

// Reference types: what the 32-bit field at the offset is filled with.
enum ReferenceType : uint32_t {
    kRefFunction = 1,       // value: index into the function table
    kRefString = 2,         // value: index into the dynamic strings
    kRefCell = 3,           // value: 4, 8, 12, 16 = the four cells; else a variable's byte offset
    kRefConstant = 4,       // value: itself
    kRefCodeTarget = 5,     // value: byte offset of a target in the code (patched as a displacement)
    kRefDataStatement = 6,  // value: index of a data statement
};

// Type-3 values that always mean a cell, never a variable.
inline constexpr uint32_t kCellRuntimeError = 4;
inline constexpr uint32_t kCellEscape = 8;
inline constexpr uint32_t kCellBreakOut = 12;
inline constexpr uint32_t kCellErrorLine = 16;

// Every field that the compiler leaves to the linker holds these bytes.
inline constexpr uint32_t kUnfilledField = 0xFFFFFFFFu;

struct Library {
    uint32_t slot = 0;
    std::string name;
    uint32_t mark = 0;  // carries nothing; the launcher clears it
};

struct Reference {
    uint32_t offset = 0;
    uint32_t type = 0;
    uint32_t value = 0;
};

struct Function {
    uint32_t slot = 0;
    std::string name;
};

struct DataStatement {
    std::array<uint8_t, kDataRecordSize> record{};  // byte 0: type; bytes 2..5: value slot
    std::string text;
};

struct VariableAllocation {
    uint32_t offset = 0;
    uint32_t kind = 0;
};

// The image as values. The counts of the file are the sizes of the vectors,
// except the data space size, which the file carries on its own.
struct ExeImage {
    uint32_t displayMode = 0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    uint32_t displayDepth = 0;
    std::array<uint8_t, kTitleSize> title{};
    std::vector<Library> libraries;
    std::vector<Reference> references;
    std::vector<std::string> errorTexts;
    std::vector<uint8_t> code;
    std::vector<Function> functions;
    std::vector<std::string> strings;
    std::vector<DataStatement> dataStatements;
    uint32_t variableSpaceSize = 0;
    uint32_t dataSpaceSize = 0;
    std::vector<VariableAllocation> allocations;
    std::vector<uint8_t> structurePatterns;
};

// The 32 fields, numbered from 0 in file order.
enum class Field : uint8_t {
    DisplayMode,
    DisplayWidth,
    DisplayHeight,
    DisplayDepth,
    Title,
    LibraryCount,
    LibrarySlots,
    LibraryNames,
    LibraryMarks,
    ReferenceCount,
    ReferenceOffsets,
    ReferenceTypes,
    ReferenceValues,
    ErrorTextCount,
    ErrorTexts,
    CodeSize,
    Code,
    FunctionCount,
    FunctionSlots,
    FunctionNames,
    StringCount,
    Strings,
    DataCount,
    DataRecords,
    DataTexts,
    VariableSpaceSize,
    DataSpaceSize,
    AllocationCount,
    AllocationOffsets,
    AllocationKinds,
    PatternSize,
    Patterns,
};
inline constexpr size_t kFieldCount = 32;

// Writes the fields in file order; does not check the invariants, so that
// tests can write damaged images too.
std::vector<uint8_t> WriteImage(const ExeImage& image);

enum class ParseResult {
    Ok,
    Damaged,  // a field cut in the middle, or a count that asks for more bytes than are left
};

// Where the reading stopped and why, for the pack tool's words.
struct ParseReport {
    Field field = Field::DisplayMode;                // the field that could not be read
    size_t offset = 0;                               // its file offset
    uint64_t needed = 0;                             // bytes it asks for (at least)
    size_t left = 0;                                 // bytes the file still holds there
    size_t endOffset = 0;                            // Ok: where the last field ended
    size_t trailingBytes = 0;                        // Ok: bytes after the last field (carry nothing)
    std::array<size_t, kFieldCount> fieldOffsets{};  // file offset of each field read
};

// Reads an image from bytes. A file that ends exactly where a field begins
// reads that field and every later one as 0 (empty arrays, empty title); a
// field cut in the middle, or a count whose elements do not all fit in what
// is left, makes the whole image Damaged, because running cut-off code or
// tables would go wrong far from the cause. Never reads outside [data, data+size).
ParseResult ParseImage(const uint8_t* data, size_t size, ExeImage& image, ParseReport* report = nullptr);

// Rules an image must keep. The first group makes the launcher refuse the
// file, because linking would write outside the code block or the spaces;
// the second group only makes linking fail or do less than intended.
enum class Fault {
    // refused by the loader
    ReferenceOutsideCode,        // offset + 4 > C
    DataStatementOutOfRange,     // type-6 value >= D
    AllocationOutsideVariables,  // allocation offset + 4 > variable space size
    DataSpaceSizeMismatch,       // data space size != 10 x D
    // reported by the pack tool only
    DuplicateSlot,            // a slot id listed twice (slots <= 255)
    FunctionSlotNotListed,    // a function's slot names no library entry
    FunctionIndexOutOfRange,  // type-1 value >= F
    StringIndexOutOfRange,    // type-2 value >= S
    UnknownReferenceType,     // type 0 or above 6
};

bool RefusesLoad(Fault fault);

struct FaultReport {
    Fault fault = Fault::ReferenceOutsideCode;
    size_t index = 0;    // the reference, allocation, library or function concerned
    uint64_t value = 0;  // the offending value (offset, index, slot, size)
    uint64_t limit = 0;  // what it had to stay within
};

// Every rule broken, in table order. With loadRulesOnly, only the faults for
// which RefusesLoad is true, stopping at the first (the loader's check).
std::vector<FaultReport> CheckImage(const ExeImage& image, bool loadRulesOnly = false);

// Parse and the loader's rules together: what Load accepts.
bool ReadLoadableImage(const uint8_t* data, size_t size, ExeImage& image);

}  // namespace kesh::image
