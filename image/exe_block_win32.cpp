// CEXEBlock: SetWorkFolder, Load, FileExists, FreeContents.
//
// Memory contract shared with linking and teardown: every text is new char[],
// every array new T[] (freed with delete[]); the code block alone is
// VirtualAlloc'd executable memory, released with VirtualFree. Which member
// is which: image/exe_block_arrays.h.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/exe_block.h"

#include "common/open_for_reading_win32.h"
#include "common/unique_any_win32.h"
#include "image/exe_block_arrays.h"
#include "image/exe_image_format.h"

CEXEBlock g_ExeBlock;

namespace {

using kesh::image::ExeImage;

constexpr size_t kTitleBufferSize = 1024;
// Images are tens of kilobytes. The cap keeps 4 x C, the code block's size,
// inside the 32-bit address space.
constexpr LONGLONG kLargestImage = 0x40000000;

char* NewText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

using kesh::image::ArrayRelease;
using kesh::image::OwnedArray;

template <typename T>
void Free(CEXEBlock& block, const OwnedArray<T>& array) {
    T*& pointer = block.*array.pointer;
    if (pointer == nullptr) return;
    if constexpr (std::is_same_v<T, char*>) {
        if (array.release == ArrayRelease::Texts) {
            for (DWORD i = 0; i < block.*array.count; ++i) delete[] pointer[i];
        }
    }
    if (array.release == ArrayRelease::Code) {
        VirtualFree(pointer, 0, MEM_RELEASE);
    } else {
        delete[] pointer;
    }
    pointer = nullptr;
}

// The whole file in one block of at least one byte, its length in *size;
// null when the file is too large, cannot be had in memory or cannot be
// read. Asked for without throwing: it is a load's largest allocation, and
// the file's size alone decides it.
std::unique_ptr<uint8_t[]> ReadWholeFile(HANDLE file, size_t* size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length) || length.QuadPart < 0 || length.QuadPart > kLargestImage) return nullptr;
    const size_t capacity = static_cast<size_t>(length.QuadPart);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[capacity + 1]);
    if (!bytes) return nullptr;
    size_t done = 0;
    while (done < capacity) {
        DWORD got = 0;
        if (!ReadFile(file, bytes.get() + done, static_cast<DWORD>(capacity - done), &got, nullptr)) return nullptr;
        if (got == 0) break;  // the file shrank under us: parse what is there
        done += got;
    }
    *size = done;
    return bytes;
}

// n zero-filled values, or null for n = 0.
DWORD* NewValues(size_t count) { return count == 0 ? nullptr : new DWORD[count](); }

// Zero-filled, so that a throw half-way leaves only nulls to free.
char** NewTextArray(size_t count, DWORD& owned) {
    if (count == 0) return nullptr;
    char** texts = new char*[count]();
    owned = static_cast<DWORD>(count);
    return texts;
}

char** CopyTexts(const std::vector<std::string>& texts, DWORD& owned) {
    char** array = NewTextArray(texts.size(), owned);
    for (size_t i = 0; i < texts.size(); ++i) array[i] = NewText(texts[i]);
    return array;
}

// n + 1 bytes, so that the pointer is never null even for n = 0.
BYTE* NewRawBlock(const uint8_t* bytes, size_t count) {
    BYTE* block = new BYTE[count + 1]();
    if (count != 0) std::memcpy(block, bytes, count);
    return block;
}

bool MakeCode(const std::vector<uint8_t>& code, CEXEBlock& out) {
    if (code.empty()) return true;
    kesh::UniqueVirtualMemory memory(
        VirtualAlloc(nullptr, 4 * code.size(), MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!memory) return false;
    std::memcpy(memory.get(), code.data(), code.size());  // committed pages arrive zero-filled
    out.m_pCode = static_cast<BYTE*>(memory.release());
    out.m_dwCodeSize = static_cast<DWORD>(code.size());
    return true;
}

void MakeLibraries(const ExeImage& image, CEXEBlock& out) {
    const size_t count = image.libraries.size();
    out.m_pLibrarySlots = NewValues(count);
    out.m_pLibraryNames = NewTextArray(count, out.m_dwLibraryCount);
    out.m_pLibraryDone = NewValues(count);  // the file's marks carry nothing
    for (size_t i = 0; i < count; ++i) {
        out.m_pLibrarySlots[i] = image.libraries[i].slot;
        out.m_pLibraryNames[i] = NewText(image.libraries[i].name);
    }
}

void MakeReferences(const ExeImage& image, CEXEBlock& out) {
    const size_t count = image.references.size();
    out.m_pReferenceOffsets = NewValues(count);
    out.m_pReferenceTypes = NewValues(count);
    out.m_pReferenceValues = NewValues(count);
    out.m_dwReferenceCount = static_cast<DWORD>(count);
    for (size_t i = 0; i < count; ++i) {
        out.m_pReferenceOffsets[i] = image.references[i].offset;
        out.m_pReferenceTypes[i] = image.references[i].type;
        out.m_pReferenceValues[i] = image.references[i].value;
    }
}

void MakeFunctions(const ExeImage& image, CEXEBlock& out) {
    const size_t count = image.functions.size();
    out.m_pFunctionSlots = NewValues(count);
    out.m_pFunctionNames = NewTextArray(count, out.m_dwFunctionCount);
    for (size_t i = 0; i < count; ++i) {
        out.m_pFunctionSlots[i] = image.functions[i].slot;
        out.m_pFunctionNames[i] = NewText(image.functions[i].name);
    }
}

void MakeDataStatements(const ExeImage& image, CEXEBlock& out) {
    const size_t count = image.dataStatements.size();
    std::vector<uint8_t> records;
    records.reserve(count * kesh::image::kDataRecordSize);
    for (const auto& statement : image.dataStatements) {
        records.insert(records.end(), statement.record.begin(), statement.record.end());
    }
    out.m_pDataRecords = NewRawBlock(records.data(), records.size());
    out.m_pDataStrings = NewTextArray(count, out.m_dwDataCount);
    for (size_t i = 0; i < count; ++i) out.m_pDataStrings[i] = NewText(image.dataStatements[i].text);
}

void MakeAllocations(const ExeImage& image, CEXEBlock& out) {
    const size_t count = image.allocations.size();
    out.m_pVariableAllocOffsets = NewValues(count);
    out.m_pVariableAllocKinds = NewValues(count);
    out.m_dwVariableAllocCount = static_cast<DWORD>(count);
    for (size_t i = 0; i < count; ++i) {
        out.m_pVariableAllocOffsets[i] = image.allocations[i].offset;
        out.m_pVariableAllocKinds[i] = image.allocations[i].kind;
    }
}

// False when the code block cannot be committed. The other allocations are
// the size of the parsed image at most: their failure is the C++ runtime's,
// as anywhere else in the run.
bool MakeBuffers(const ExeImage& image, CEXEBlock& out) {
    out.m_pTitle = new char[kTitleBufferSize]();  // zero-filled: terminated even after 256 title bytes
    std::memcpy(out.m_pTitle, image.title.data(), image.title.size());
    MakeLibraries(image, out);
    MakeReferences(image, out);
    out.m_pErrorTexts = CopyTexts(image.errorTexts, out.m_dwErrorTextCount);
    if (!MakeCode(image.code, out)) return false;
    MakeFunctions(image, out);
    out.m_pStrings = CopyTexts(image.strings, out.m_dwStringCount);
    MakeDataStatements(image, out);
    MakeAllocations(image, out);
    out.m_pStructurePatterns = NewRawBlock(image.structurePatterns.data(), image.structurePatterns.size());
    out.m_dwStructurePatternSize = static_cast<DWORD>(image.structurePatterns.size());
    return true;
}

// The loaded arrays; the path buffers stay with the object they were made for.
template <typename Visit>
void ForEachLoadedArray(Visit&& visit) {
    kesh::image::ForEachOwnedArray([&](const auto& array) {
        if (array.release != ArrayRelease::PathBuffer) visit(array);
    });
}

}  // namespace

CEXEBlock::~CEXEBlock() { FreeContents(); }

bool CEXEBlock::SetWorkFolder(const char* path, DWORD coreValue) {
    if (m_pWorkFolder != nullptr) lstrcpynA(m_pWorkFolder, path, kPathBufferSize);
    m_dwCoreValue = coreValue;
    return true;
}

bool CEXEBlock::FileExists(const char* name) { return static_cast<bool>(kesh::OpenForReading(name)); }

// A damaged image (a cut-off field, a count its bytes cannot back, or a table
// that would make linking write outside the code block or the spaces), or
// one too large to be read into memory, is refused like a missing file:
// false, and the object keeps what it had.
bool CEXEBlock::Load(const char* path) {
    size_t size = 0;
    std::unique_ptr<uint8_t[]> bytes;
    {
        const kesh::UniqueFile file = kesh::OpenForReading(path);
        if (!file) return false;
        bytes = ReadWholeFile(file.get(), &size);
        if (!bytes) return false;
    }
    // Made in an object of its own, so that a failure half-way leaves this
    // one as it was and frees whatever was made.
    std::optional<CEXEBlock> made;
    ExeImage image;
    if (!kesh::image::ReadLoadableImage(bytes.get(), size, image)) return false;
    bytes.reset();
    made.emplace();
    if (!MakeBuffers(image, *made)) return false;

    // What an earlier Load gave this object goes first; made keeps nothing
    // but its own path buffers.
    ForEachLoadedArray([this](const auto& array) { Free(*this, array); });
    ForEachLoadedArray([&](const auto& array) {
        this->*array.pointer = std::exchange((*made).*array.pointer, nullptr);
        if (array.count != nullptr) this->*array.count = (*made).*array.count;
    });
    m_dwDisplayMode = image.displayMode;
    m_dwDisplayWidth = image.displayWidth;
    m_dwDisplayHeight = image.displayHeight;
    m_dwDisplayDepth = image.displayDepth;
    m_dwVariableSpaceSize = image.variableSpaceSize;
    m_dwDataSpaceSize = image.dataSpaceSize;
    return true;
}

// The variable and data spaces belong to the core library and are left alone.
void CEXEBlock::FreeContents() {
    kesh::image::ForEachOwnedArray([this](const auto& array) { Free(*this, array); });
    // Only once every array is gone: several arrays share one count.
    kesh::image::ForEachOwnedArray([this](const auto& array) {
        if (array.count != nullptr) this->*array.count = 0;
    });
    m_dwVariableSpaceSize = 0;
    m_dwDataSpaceSize = 0;
}
