// CEXEBlock: construction, SetWorkFolder, Load, FileExists, FreeContents.
//
// Memory contract shared with linking and teardown: every text is new char[],
// every array new T[] (freed with delete[]); the code block alone is
// VirtualAlloc'd executable memory, released with VirtualFree.
#include <windows.h>

#include <cstring>
#include <new>
#include <vector>

#include "image/exe_block.h"

#include "common/open_for_reading_win32.h"
#include "common/unique_any_win32.h"
#include "image/exe_image_format.h"

CEXEBlock g_ExeBlock;

namespace {

using kesh::image::ExeImage;

constexpr size_t kFolderBufferSize = 261;
constexpr size_t kTitleBufferSize = 1024;
// Images are tens of kilobytes. The cap keeps 4 x C, the code block's size,
// inside the 32-bit address space.
constexpr LONGLONG kLargestImage = 0x40000000;

char* NewFolderBuffer() {
    char* buffer = new char[kFolderBufferSize];
    buffer[0] = '\0';
    return buffer;
}

char* NewText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

template <typename T>
void FreeArray(T*& array) {
    delete[] array;
    array = nullptr;
}

void FreeTexts(char**& texts, DWORD count) {
    if (texts == nullptr) return;
    for (DWORD i = 0; i < count; ++i) delete[] texts[i];
    FreeArray(texts);
}

void FreeCode(BYTE*& code) {
    if (code != nullptr) VirtualFree(code, 0, MEM_RELEASE);
    code = nullptr;
}

// The whole file in one block; false when it is too large or cannot be read.
bool ReadWholeFile(HANDLE file, std::vector<uint8_t>& bytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > kLargestImage) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr)) return false;
        if (got == 0) break;  // the file shrank under us: parse what is there
        done += got;
    }
    bytes.resize(done);
    return true;
}

// The image's buffers while they are being made: released again unless
// handed to the object, so that a failed allocation leaves nothing behind.
struct ImageBuffers {
    char* title = nullptr;
    DWORD libraryCount = 0;
    DWORD* librarySlots = nullptr;
    char** libraryNames = nullptr;
    DWORD* libraryDone = nullptr;
    DWORD* referenceOffsets = nullptr;
    DWORD* referenceTypes = nullptr;
    DWORD* referenceValues = nullptr;
    DWORD errorTextCount = 0;
    char** errorTexts = nullptr;
    BYTE* code = nullptr;
    DWORD functionCount = 0;
    DWORD* functionSlots = nullptr;
    char** functionNames = nullptr;
    DWORD stringCount = 0;
    char** strings = nullptr;
    DWORD dataCount = 0;
    BYTE* dataRecords = nullptr;
    char** dataStrings = nullptr;
    DWORD* allocOffsets = nullptr;
    DWORD* allocKinds = nullptr;
    BYTE* structurePatterns = nullptr;

    ImageBuffers() = default;
    ImageBuffers(const ImageBuffers&) = delete;
    ImageBuffers& operator=(const ImageBuffers&) = delete;
    ~ImageBuffers() {
        FreeArray(title);
        FreeTexts(libraryNames, libraryCount);
        FreeArray(librarySlots);
        FreeArray(libraryDone);
        FreeArray(referenceOffsets);
        FreeArray(referenceTypes);
        FreeArray(referenceValues);
        FreeCode(code);
        FreeTexts(errorTexts, errorTextCount);
        FreeTexts(functionNames, functionCount);
        FreeArray(functionSlots);
        FreeTexts(strings, stringCount);
        FreeArray(dataRecords);
        FreeTexts(dataStrings, dataCount);
        FreeArray(allocOffsets);
        FreeArray(allocKinds);
        FreeArray(structurePatterns);
    }
};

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

bool MakeCode(const std::vector<uint8_t>& code, BYTE*& block) {
    if (code.empty()) return true;
    kesh::UniqueVirtualMemory memory(
        VirtualAlloc(nullptr, 4 * code.size(), MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!memory) return false;
    std::memcpy(memory.get(), code.data(), code.size());  // committed pages arrive zero-filled
    block = static_cast<BYTE*>(memory.release());
    return true;
}

void MakeLibraries(const ExeImage& image, ImageBuffers& out) {
    const size_t count = image.libraries.size();
    out.librarySlots = NewValues(count);
    out.libraryNames = NewTextArray(count, out.libraryCount);
    out.libraryDone = NewValues(count);  // the file's marks carry nothing
    for (size_t i = 0; i < count; ++i) {
        out.librarySlots[i] = image.libraries[i].slot;
        out.libraryNames[i] = NewText(image.libraries[i].name);
    }
}

void MakeReferences(const ExeImage& image, ImageBuffers& out) {
    const size_t count = image.references.size();
    out.referenceOffsets = NewValues(count);
    out.referenceTypes = NewValues(count);
    out.referenceValues = NewValues(count);
    for (size_t i = 0; i < count; ++i) {
        out.referenceOffsets[i] = image.references[i].offset;
        out.referenceTypes[i] = image.references[i].type;
        out.referenceValues[i] = image.references[i].value;
    }
}

void MakeFunctions(const ExeImage& image, ImageBuffers& out) {
    const size_t count = image.functions.size();
    out.functionSlots = NewValues(count);
    out.functionNames = NewTextArray(count, out.functionCount);
    for (size_t i = 0; i < count; ++i) {
        out.functionSlots[i] = image.functions[i].slot;
        out.functionNames[i] = NewText(image.functions[i].name);
    }
}

void MakeDataStatements(const ExeImage& image, ImageBuffers& out) {
    const size_t count = image.dataStatements.size();
    std::vector<uint8_t> records;
    records.reserve(count * kesh::image::kDataRecordSize);
    for (const auto& statement : image.dataStatements) {
        records.insert(records.end(), statement.record.begin(), statement.record.end());
    }
    out.dataRecords = NewRawBlock(records.data(), records.size());
    out.dataStrings = NewTextArray(count, out.dataCount);
    for (size_t i = 0; i < count; ++i) out.dataStrings[i] = NewText(image.dataStatements[i].text);
}

void MakeAllocations(const ExeImage& image, ImageBuffers& out) {
    const size_t count = image.allocations.size();
    out.allocOffsets = NewValues(count);
    out.allocKinds = NewValues(count);
    for (size_t i = 0; i < count; ++i) {
        out.allocOffsets[i] = image.allocations[i].offset;
        out.allocKinds[i] = image.allocations[i].kind;
    }
}

// Throws std::bad_alloc; false when the code block cannot be committed.
bool MakeBuffers(const ExeImage& image, ImageBuffers& out) {
    out.title = new char[kTitleBufferSize]();  // zero-filled: terminated even after 256 title bytes
    std::memcpy(out.title, image.title.data(), image.title.size());
    MakeLibraries(image, out);
    MakeReferences(image, out);
    out.errorTexts = CopyTexts(image.errorTexts, out.errorTextCount);
    if (!MakeCode(image.code, out.code)) return false;
    MakeFunctions(image, out);
    out.strings = CopyTexts(image.strings, out.stringCount);
    MakeDataStatements(image, out);
    MakeAllocations(image, out);
    out.structurePatterns = NewRawBlock(image.structurePatterns.data(), image.structurePatterns.size());
    return true;
}

template <typename T>
T* Release(T*& owned) {
    T* pointer = owned;
    owned = nullptr;
    return pointer;
}

}  // namespace

CEXEBlock::CEXEBlock()
    : m_dwDisplayMode(1),
      m_dwDisplayWidth(0),
      m_dwDisplayHeight(0),
      m_dwDisplayDepth(0),
      m_pTitle(nullptr),
      m_pStartFolder(NewFolderBuffer()),
      m_pWorkFolder(NewFolderBuffer()),
      m_pExePath(NewFolderBuffer()),
      m_dwCoreValue(0),
      m_dwLibraryCount(0),
      m_pLibrarySlots(nullptr),
      m_pLibraryNames(nullptr),
      m_pLibraryDone(nullptr),
      m_dwReferenceCount(0),
      m_pReferenceOffsets(nullptr),
      m_pReferenceTypes(nullptr),
      m_pReferenceValues(nullptr),
      m_dwRuntimeErrorDWORD(0),
      m_dwRuntimeErrorLineDWORD(0),
      m_dwRuntimeErrorReserved(0),
      m_dwErrorTextCount(0),
      m_pErrorTexts(nullptr),
      m_dwCodeSize(0),
      m_pCode(nullptr),
      m_dwFunctionCount(0),
      m_pFunctionSlots(nullptr),
      m_pFunctionNames(nullptr),
      m_dwStringCount(0),
      m_pStrings(nullptr),
      m_dwDataCount(0),
      m_pDataRecords(nullptr),
      m_pDataStrings(nullptr),
      m_dwVariableSpaceSize(0),
      m_pVariableSpace(nullptr),
      m_dwDataSpaceSize(0),
      m_pDataSpace(nullptr),
      m_dwVariableAllocCount(0),
      m_pVariableAllocOffsets(nullptr),
      m_pVariableAllocKinds(nullptr),
      m_dwStructurePatternSize(0),
      m_pStructurePatterns(nullptr) {}

CEXEBlock::~CEXEBlock() { FreeContents(); }

bool CEXEBlock::SetWorkFolder(const char* path, DWORD coreValue) {
    if (m_pWorkFolder != nullptr) lstrcpynA(m_pWorkFolder, path, kFolderBufferSize);
    m_dwCoreValue = coreValue;
    return true;
}

bool CEXEBlock::FileExists(const char* name) { return static_cast<bool>(kesh::OpenForReading(name)); }

// A damaged image (a cut-off field, a count its bytes cannot back, or a table
// that would make linking write outside the code block or the spaces) is
// refused like a missing file: false, and the object keeps what it had.
bool CEXEBlock::Load(const char* path) {
    std::vector<uint8_t> bytes;
    {
        const kesh::UniqueFile file = kesh::OpenForReading(path);
        if (!file) return false;
        try {
            if (!ReadWholeFile(file.get(), bytes)) return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ImageBuffers buffers;
    ExeImage image;
    try {
        if (!kesh::image::ReadLoadableImage(bytes.data(), bytes.size(), image)) return false;
        std::vector<uint8_t>().swap(bytes);
        if (!MakeBuffers(image, buffers)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }

    m_dwDisplayMode = image.displayMode;
    m_dwDisplayWidth = image.displayWidth;
    m_dwDisplayHeight = image.displayHeight;
    m_dwDisplayDepth = image.displayDepth;
    m_pTitle = Release(buffers.title);
    m_dwLibraryCount = static_cast<DWORD>(image.libraries.size());
    m_pLibrarySlots = Release(buffers.librarySlots);
    m_pLibraryNames = Release(buffers.libraryNames);
    m_pLibraryDone = Release(buffers.libraryDone);
    m_dwReferenceCount = static_cast<DWORD>(image.references.size());
    m_pReferenceOffsets = Release(buffers.referenceOffsets);
    m_pReferenceTypes = Release(buffers.referenceTypes);
    m_pReferenceValues = Release(buffers.referenceValues);
    m_dwErrorTextCount = static_cast<DWORD>(image.errorTexts.size());
    m_pErrorTexts = Release(buffers.errorTexts);
    m_dwCodeSize = static_cast<DWORD>(image.code.size());
    m_pCode = Release(buffers.code);
    m_dwFunctionCount = static_cast<DWORD>(image.functions.size());
    m_pFunctionSlots = Release(buffers.functionSlots);
    m_pFunctionNames = Release(buffers.functionNames);
    m_dwStringCount = static_cast<DWORD>(image.strings.size());
    m_pStrings = Release(buffers.strings);
    m_dwDataCount = static_cast<DWORD>(image.dataStatements.size());
    m_pDataRecords = Release(buffers.dataRecords);
    m_pDataStrings = Release(buffers.dataStrings);
    m_dwVariableSpaceSize = image.variableSpaceSize;
    m_dwDataSpaceSize = image.dataSpaceSize;
    m_dwVariableAllocCount = static_cast<DWORD>(image.allocations.size());
    m_pVariableAllocOffsets = Release(buffers.allocOffsets);
    m_pVariableAllocKinds = Release(buffers.allocKinds);
    m_dwStructurePatternSize = static_cast<DWORD>(image.structurePatterns.size());
    m_pStructurePatterns = Release(buffers.structurePatterns);
    return true;
}

// The variable and data spaces belong to the core library and are left alone.
void CEXEBlock::FreeContents() {
    FreeArray(m_pTitle);
    FreeArray(m_pStartFolder);
    FreeArray(m_pWorkFolder);
    FreeArray(m_pExePath);

    FreeTexts(m_pLibraryNames, m_dwLibraryCount);
    FreeArray(m_pLibrarySlots);
    FreeArray(m_pLibraryDone);

    FreeArray(m_pReferenceOffsets);
    FreeArray(m_pReferenceValues);
    FreeArray(m_pReferenceTypes);

    FreeCode(m_pCode);

    FreeTexts(m_pErrorTexts, m_dwErrorTextCount);
    FreeTexts(m_pFunctionNames, m_dwFunctionCount);
    FreeArray(m_pFunctionSlots);
    FreeTexts(m_pStrings, m_dwStringCount);

    FreeArray(m_pDataRecords);
    FreeTexts(m_pDataStrings, m_dwDataCount);

    FreeArray(m_pVariableAllocOffsets);
    FreeArray(m_pVariableAllocKinds);
    FreeArray(m_pStructurePatterns);

    m_dwLibraryCount = 0;
    m_dwReferenceCount = 0;
    m_dwCodeSize = 0;
    m_dwFunctionCount = 0;
    m_dwStringCount = 0;
    m_dwVariableSpaceSize = 0;
    m_dwDataSpaceSize = 0;
    // The remaining counts would otherwise describe arrays that are gone.
    m_dwErrorTextCount = 0;
    m_dwDataCount = 0;
    m_dwVariableAllocCount = 0;
    m_dwStructurePatternSize = 0;
}
