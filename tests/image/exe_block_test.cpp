// CEXEBlock on real files: Load reads what the builder wrote, refuses damaged
// images without touching the object, frees what an earlier Load gave it,
// FreeContents frees once, FileExists opens for reading.
#include "image/exe_block.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "image/exe_block_arrays.h"
#include "common/unique_any_win32.h"
#include "testkit/byte_file.h"
#include "testkit/scratch_folder.h"
#include "tests/image/image_test_support.h"

// The program's own array operators, so that a test can see which arrays
// were given back while it listens. Every other allocation is untouched.
namespace {

// The release log has room for this many pointers. Once it is full, later releases go unrecorded,
// and Overflowed reports this so that a test does not read a dropped entry as a block that was
// never freed.
constexpr size_t kMostReleases = 8192;
const void* g_released[kMostReleases];
size_t g_releaseCount = 0;
// Recording only happens while a ReleaseListener lives, so delete[] calls made by gtest or by
// setup code outside that span stay out of the log.
bool g_listening = false;

// Null is skipped because delete[] of null gives nothing back, and a null entry could match a null
// field by mistake.
void NoteRelease(const void* pointer) {
    if (g_listening && pointer != nullptr && g_releaseCount < kMostReleases) g_released[g_releaseCount++] = pointer;
}

// Notes every delete[] for as long as it lives.
class ReleaseListener {
public:
    // The constructor clears the shared log, so a listener sees only releases made during its own
    // life. Because the state is global, only one listener should exist at a time.
    ReleaseListener() {
        g_releaseCount = 0;
        g_listening = true;
    }
    // The destructor stops recording but keeps the log, which stays readable until the next
    // listener starts.
    ~ReleaseListener() { g_listening = false; }
    ReleaseListener(const ReleaseListener&) = delete;
    ReleaseListener& operator=(const ReleaseListener&) = delete;

    // This is a linear scan over the recorded pointers. A false answer can only be trusted while
    // Overflowed is false.
    bool Released(const void* pointer) const {
        for (size_t i = 0; i < g_releaseCount; ++i) {
            if (g_released[i] == pointer) return true;
        }
        return false;
    }
    // A count equal to the capacity means the log filled up and NoteRelease may have dropped
    // pointers after that.
    bool Overflowed() const { return g_releaseCount == kMostReleases; }
};

}  // namespace

// Replacing the global new[] lets the delete[] replacements below free with std::free, since each
// block they get back was made by std::malloc. A request for 0 bytes still takes 1 byte, so the
// result is non-null and distinct. A failed malloc throws std::bad_alloc, as the standard operator
// does.
void* operator new[](std::size_t size) {
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}
// Both the unsized and the sized delete[] are replaced, so the log does not depend on which form
// the compiler picks.
void operator delete[](void* pointer) noexcept {
    NoteRelease(pointer);
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    NoteRelease(pointer);
    std::free(pointer);
}

namespace {

using kesh::image::ExeImage;
using kesh::testkit::ProgramBuilder;

// The files of this program's cases, in one scratch folder removed at exit.
class CaseFiles {
public:
    std::string Path(const std::string& name) const { return m_folder.Path(name); }
    // EXPECT rather than ASSERT is used so the path is still returned after a failed write. The
    // failure is recorded, and the Load that follows fails on its own.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = Path(name);
        EXPECT_TRUE(kesh::testkit::WriteBytes(path, bytes)) << path;
        return path;
    }

private:
    kesh::testkit::ScratchFolder m_folder{"kesh_image_test"};
};

// The function-local static makes one scratch folder for the whole test program. It is created on
// first use.
const CaseFiles& Scratch() {
    static const CaseFiles files;
    return files;
}

using kesh::image::ArrayRelease;

// The array descriptors reach the lambdas as const references. std::decay_t strips the reference
// and const so that the descriptor's Element type can be named.
template <typename Array>
using ElementOf = typename std::decay_t<Array>::Element;

// For each owned array: a char array released as PathBuffer must point at an empty string, and
// every other array must be null with a zero count, if it has a count. The scalar fields are
// checked after the loop.
void ExpectInitialValues(CEXEBlock& b) {
    kesh::image::ForEachOwnedArray([&](const auto& array) {
        SCOPED_TRACE(array.name);
        const auto* pointer = b.*array.pointer;
        // The if constexpr keeps EXPECT_STREQ away from element types other than char, for which
        // it would not compile.
        if constexpr (std::is_same_v<ElementOf<decltype(array)>, char>) {
            if (array.release == ArrayRelease::PathBuffer) {
                ASSERT_NE(pointer, nullptr);
                EXPECT_STREQ(pointer, "");
                return;
            }
        }
        // Reaching this line means the array is not a char path buffer, so a PathBuffer array of
        // any other element type fails here.
        EXPECT_NE(array.release, ArrayRelease::PathBuffer);
        EXPECT_EQ(pointer, nullptr);
        if (array.count != nullptr) {
            EXPECT_EQ(b.*array.count, 0u);
        }
    });
    // The display mode is the one scalar that starts at 1. All the others start at 0.
    EXPECT_EQ(b.m_dwDisplayMode, 1u);
    // The three values are ORed together, so the result is 0 only if every one of them is 0.
    EXPECT_EQ(b.m_dwDisplayWidth | b.m_dwDisplayHeight | b.m_dwDisplayDepth, 0u);
    EXPECT_EQ(b.m_dwRuntimeErrorDWORD | b.m_dwRuntimeErrorLineDWORD | b.m_dwRuntimeErrorReserved, 0u);
    EXPECT_EQ(b.m_dwVariableSpaceSize | b.m_dwDataSpaceSize, 0u);
    EXPECT_EQ(b.m_pVariableSpace, nullptr);
    EXPECT_EQ(b.m_pDataSpace, nullptr);
}

TEST(ExeBlock, ConstructionAndSetWorkFolder) {
    CEXEBlock b;
    ExpectInitialValues(b);
    EXPECT_STREQ(b.m_pWorkFolder, "");
    // The folder is 260 copies of 'w'. The test expects it accepted and copied whole, along with
    // the core value.
    const std::string longest(260, 'w');
    EXPECT_TRUE(b.SetWorkFolder(longest.c_str(), 0xABCD1234));
    EXPECT_EQ(std::string(b.m_pWorkFolder), longest);
    EXPECT_EQ(b.m_dwCoreValue, 0xABCD1234u);
    // The runtime error record is three adjacent u32 in this order.
    EXPECT_EQ(&b.m_dwRuntimeErrorLineDWORD, &b.m_dwRuntimeErrorDWORD + 1);
    EXPECT_EQ(&b.m_dwRuntimeErrorReserved, &b.m_dwRuntimeErrorDWORD + 2);
}

TEST(ExeBlock, LoadReadsEveryFieldOfARealFile) {
    const ExeImage image = kesh::image::test::FullProgram().Build();
    const std::string path = Scratch().Write("full.dat", kesh::image::WriteImage(image));
    CEXEBlock b;
    ASSERT_TRUE(b.Load(path.c_str()));

    EXPECT_EQ(b.m_dwDisplayMode, image.displayMode);
    EXPECT_EQ(b.m_dwDisplayWidth, image.displayWidth);
    EXPECT_EQ(b.m_dwDisplayHeight, image.displayHeight);
    EXPECT_EQ(b.m_dwDisplayDepth, image.displayDepth);
    EXPECT_STREQ(b.m_pTitle, "Full program");
    ASSERT_EQ(b.m_dwLibraryCount, image.libraries.size());
    for (size_t i = 0; i < image.libraries.size(); ++i) {
        EXPECT_EQ(b.m_pLibrarySlots[i], image.libraries[i].slot);
        EXPECT_EQ(std::string(b.m_pLibraryNames[i]), image.libraries[i].name);
        // Whatever the file holds for each library's done mark, Load sets the mark in memory to 0.
        EXPECT_EQ(b.m_pLibraryDone[i], 0u) << "marks in the file are non-zero";
    }
    ASSERT_EQ(b.m_dwReferenceCount, image.references.size());
    for (size_t i = 0; i < image.references.size(); ++i) {
        EXPECT_EQ(b.m_pReferenceOffsets[i], image.references[i].offset);
        EXPECT_EQ(b.m_pReferenceTypes[i], image.references[i].type);
        EXPECT_EQ(b.m_pReferenceValues[i], image.references[i].value);
    }
    ASSERT_EQ(b.m_dwErrorTextCount, image.errorTexts.size());
    for (size_t i = 0; i < image.errorTexts.size(); ++i) {
        ASSERT_NE(b.m_pErrorTexts[i], nullptr) << "empty texts are texts, not null";
        EXPECT_EQ(std::string(b.m_pErrorTexts[i]), image.errorTexts[i]);
    }
    ASSERT_EQ(b.m_dwCodeSize, image.code.size());
    ASSERT_NE(b.m_pCode, nullptr);
    EXPECT_EQ(std::memcmp(b.m_pCode, image.code.data(), image.code.size()), 0);
    // The code block holds zeros from the end of the code up to four times its size, so the loaded
    // block is larger than the code and is zero-filled beyond it.
    for (size_t i = image.code.size(); i < 4 * image.code.size(); ++i) ASSERT_EQ(b.m_pCode[i], 0) << i;
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(b.m_pCode, &info, sizeof info), 0u);
    // The code block must be committed memory with execute, read and write rights. The region must
    // be at least four times the code size.
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_GE(info.RegionSize, 4 * image.code.size());
    ASSERT_EQ(b.m_dwFunctionCount, image.functions.size());
    for (size_t i = 0; i < image.functions.size(); ++i) {
        EXPECT_EQ(b.m_pFunctionSlots[i], image.functions[i].slot);
        EXPECT_EQ(std::string(b.m_pFunctionNames[i]), image.functions[i].name);
    }
    ASSERT_EQ(b.m_dwStringCount, image.strings.size());
    for (size_t i = 0; i < image.strings.size(); ++i) {
        ASSERT_NE(b.m_pStrings[i], nullptr);
        EXPECT_EQ(std::string(b.m_pStrings[i]), image.strings[i]);
    }
    ASSERT_EQ(b.m_dwDataCount, image.dataStatements.size());
    for (size_t i = 0; i < image.dataStatements.size(); ++i) {
        // Data records are 10 bytes each, packed back to back: record i starts at byte 10 * i of
        // m_pDataRecords.
        EXPECT_EQ(std::memcmp(b.m_pDataRecords + 10 * i, image.dataStatements[i].record.data(), 10), 0);
        EXPECT_EQ(std::string(b.m_pDataStrings[i]), image.dataStatements[i].text);
    }
    EXPECT_EQ(b.m_dwVariableSpaceSize, image.variableSpaceSize);
    EXPECT_EQ(b.m_dwDataSpaceSize, image.dataSpaceSize);
    // Load records the two space sizes but leaves both spaces unallocated.
    EXPECT_EQ(b.m_pVariableSpace, nullptr);
    EXPECT_EQ(b.m_pDataSpace, nullptr);
    ASSERT_EQ(b.m_dwVariableAllocCount, image.allocations.size());
    for (size_t i = 0; i < image.allocations.size(); ++i) {
        EXPECT_EQ(b.m_pVariableAllocOffsets[i], image.allocations[i].offset);
        EXPECT_EQ(b.m_pVariableAllocKinds[i], image.allocations[i].kind);
    }
    ASSERT_EQ(b.m_dwStructurePatternSize, image.structurePatterns.size());
    EXPECT_EQ(std::memcmp(b.m_pStructurePatterns, image.structurePatterns.data(), image.structurePatterns.size()), 0);
}

TEST(ExeBlock, LoadEdgeCases) {
    // Title of 256 non-zero bytes; C = 0; D = 0; P = 0; L = 0.
    ProgramBuilder bare;
    // A title of 256 'A' bytes with no zero byte among them still loads whole as a terminated
    // string.
    bare.Display(1, 800, 600, 16).Title(std::string(256, 'A'));
    const std::string path = Scratch().Write("bare.dat", bare.Write());
    CEXEBlock b;
    ASSERT_TRUE(b.Load(path.c_str()));
    ASSERT_NE(b.m_pTitle, nullptr);
    EXPECT_EQ(std::string(b.m_pTitle), std::string(256, 'A'));
    EXPECT_EQ(b.m_dwCodeSize, 0u);
    // A zero code size leaves the code pointer null. The data records and the structure patterns
    // are allocated even at zero count, each with a first byte of 0.
    EXPECT_EQ(b.m_pCode, nullptr);
    ASSERT_NE(b.m_pDataRecords, nullptr);
    ASSERT_NE(b.m_pStructurePatterns, nullptr);
    EXPECT_EQ(b.m_pDataRecords[0], 0);
    EXPECT_EQ(b.m_pStructurePatterns[0], 0);
    EXPECT_EQ(b.m_dwLibraryCount, 0u);
    EXPECT_EQ(b.m_pLibrarySlots, nullptr);
    EXPECT_EQ(b.m_pLibraryNames, nullptr);
    EXPECT_EQ(b.m_pLibraryDone, nullptr);
    EXPECT_EQ(b.m_pDataStrings, nullptr);

    // An empty file ends at the first field boundary: everything reads 0.
    CEXEBlock empty;
    // An empty file is accepted, and the title becomes an empty string rather than null.
    ASSERT_TRUE(empty.Load(Scratch().Write("empty.dat", {}).c_str()));
    EXPECT_EQ(empty.m_dwDisplayMode, 0u);
    ASSERT_NE(empty.m_pTitle, nullptr);
    EXPECT_STREQ(empty.m_pTitle, "");
}

TEST(ExeBlock, MissingFileKeepsInitialValues) {
    CEXEBlock b;
    // A file that cannot be opened makes Load return false and leaves every field at its initial
    // value.
    EXPECT_FALSE(b.Load(Scratch().Path("no such file.dat").c_str()));
    ExpectInitialValues(b);
    // Path("") is the scratch folder itself, which Load must also refuse without changing the
    // object.
    EXPECT_FALSE(b.Load(Scratch().Path("").c_str())) << "a folder is not a file";
    ExpectInitialValues(b);
}

TEST(ExeBlock, DamagedImagesAreRefusedAndLeaveTheObjectAlone) {
    int index = 0;
    for (const auto& d : kesh::image::test::DamagedImages()) {
        SCOPED_TRACE(d.why);
        // The running index gives each damaged image its own file, so no case reads the bytes of
        // an earlier one.
        const std::string path = Scratch().Write("damaged" + std::to_string(index++) + ".dat", d.bytes);
        CEXEBlock b;
        EXPECT_FALSE(b.Load(path.c_str()));
        ExpectInitialValues(b);
    }
}

TEST(ExeBlock, FreeContentsTwiceFreesNothingTheSecondTime) {
    const std::string path = Scratch().Write("twice.dat", kesh::image::test::FullProgram().Write());
    CEXEBlock b;
    ASSERT_TRUE(b.Load(path.c_str()));
    // The code pointer is saved before freeing, so VirtualQuery can look at that address once the
    // field is null.
    BYTE* const code = b.m_pCode;
    b.FreeContents();
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(code, &info, sizeof info), 0u);
    // MEM_FREE means the whole region was released, not just decommitted.
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << "the code block goes back to the system";
    EXPECT_EQ(b.m_pTitle, nullptr);
    // Unlike a second Load, FreeContents also frees the three path buffers and nulls them.
    EXPECT_EQ(b.m_pStartFolder, nullptr);
    EXPECT_EQ(b.m_pWorkFolder, nullptr);
    EXPECT_EQ(b.m_pExePath, nullptr);
    EXPECT_EQ(b.m_pCode, nullptr);
    EXPECT_EQ(b.m_pLibraryNames, nullptr);
    EXPECT_EQ(b.m_pErrorTexts, nullptr);
    EXPECT_EQ(b.m_pDataRecords, nullptr);
    EXPECT_EQ(b.m_pStructurePatterns, nullptr);
    EXPECT_EQ(b.m_dwLibraryCount | b.m_dwReferenceCount | b.m_dwCodeSize | b.m_dwFunctionCount | b.m_dwStringCount |
                  b.m_dwVariableSpaceSize | b.m_dwDataSpaceSize,
              0u);
    b.FreeContents();  // the destructor calls it a third time
    EXPECT_EQ(b.m_pTitle, nullptr);
    // With the work-folder buffer gone, SetWorkFolder still returns true.
    EXPECT_TRUE(b.SetWorkFolder("ignored", 5)) << "no buffer left to copy into";
}

// Every block the object holds from a load: the arrays of the list but the
// path buffers, and each text of the text arrays.
std::vector<const void*> LoadedBlocks(CEXEBlock& b) {
    // The path buffers are left out because a later Load keeps them. The code block is left out
    // because it is checked with VirtualQuery rather than through the delete[] log. Null arrays
    // are skipped.
    std::vector<const void*> blocks;
    kesh::image::ForEachOwnedArray([&](const auto& array) {
        const auto* pointer = b.*array.pointer;
        if (array.release == ArrayRelease::PathBuffer || array.release == ArrayRelease::Code || pointer == nullptr) {
            return;
        }
        blocks.push_back(pointer);
        // Only arrays of char* can hold separately allocated texts. The if constexpr keeps
        // pointer[i] from being pushed for other element types.
        if constexpr (std::is_same_v<ElementOf<decltype(array)>, char*>) {
            if (array.release == ArrayRelease::Texts) {
                for (DWORD i = 0; i < b.*array.count; ++i) blocks.push_back(pointer[i]);
            }
        }
    });
    return blocks;
}

TEST(ExeBlock, ASecondLoadFreesWhatTheFirstLoaded) {
    const std::string first = Scratch().Write("first.dat", kesh::image::test::FullProgram().Write());
    ProgramBuilder smaller;
    // The second image has one library and nothing else, so every other array count drops to 0
    // after it loads.
    smaller.Display(1, 320, 200, 8).Title("Second program").AddLibrary(1, "orvelcore.dll");
    const std::string second = Scratch().Write("second.dat", smaller.Write());
    CEXEBlock b;
    ASSERT_TRUE(b.Load(first.c_str()));
    kesh::image::ForEachOwnedArray([&](const auto& array) {
        // This checks that the first image fills every array, so each array adds at least one
        // block that the second Load must free.
        ASSERT_NE(b.*array.pointer, nullptr) << array.name << ": the first image fills every array";
    });
    // The pointers are captured before the second Load, which overwrites the fields that hold
    // them.
    const std::vector<const void*> firstBlocks = LoadedBlocks(b);
    BYTE* const firstCode = b.m_pCode;
    const char* const startFolder = b.m_pStartFolder;
    const char* const workFolder = b.m_pWorkFolder;
    const char* const exePath = b.m_pExePath;

    {
        // The listener lives only around the second Load, so only releases made by that call are
        // logged.
        const ReleaseListener listener;
        ASSERT_TRUE(b.Load(second.c_str()));
        // A full log could hide a release, so the checks below would prove nothing.
        ASSERT_FALSE(listener.Overflowed());
        for (size_t i = 0; i < firstBlocks.size(); ++i) {
            EXPECT_TRUE(listener.Released(firstBlocks[i])) << "block " << i << " of the first load";
        }
        // The path buffers must survive the reload. The pointer checks after the block show that
        // the same buffers are still in place.
        EXPECT_FALSE(listener.Released(startFolder));
        EXPECT_FALSE(listener.Released(workFolder));
        EXPECT_FALSE(listener.Released(exePath));
    }
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(firstCode, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << "the first code block goes back to the system";

    // The path buffers stay; everything else is the second image's.
    EXPECT_EQ(b.m_pStartFolder, startFolder);
    EXPECT_EQ(b.m_pWorkFolder, workFolder);
    EXPECT_EQ(b.m_pExePath, exePath);
    EXPECT_STREQ(b.m_pTitle, "Second program");
    EXPECT_EQ(b.m_dwDisplayWidth, 320u);
    ASSERT_EQ(b.m_dwLibraryCount, 1u);
    EXPECT_STREQ(b.m_pLibraryNames[0], "orvelcore.dll");
    // The remaining counts are ORed, so one comparison shows that every one of them is 0.
    EXPECT_EQ(b.m_dwReferenceCount | b.m_dwErrorTextCount | b.m_dwCodeSize | b.m_dwFunctionCount | b.m_dwStringCount |
                  b.m_dwDataCount | b.m_dwVariableAllocCount | b.m_dwStructurePatternSize,
              0u);
    EXPECT_EQ(b.m_pCode, nullptr);
    EXPECT_EQ(b.m_pErrorTexts, nullptr);
    EXPECT_EQ(b.m_pStrings, nullptr);
}

TEST(ExeBlock, FileExists) {
    const std::string present = Scratch().Write("present.dll", {1, 2, 3});
    CEXEBlock b;
    // FileExists is true for a file it can open and false for one that is absent.
    EXPECT_TRUE(b.FileExists(present.c_str()));
    EXPECT_FALSE(b.FileExists(Scratch().Path("absent.dll").c_str()));
    // Held open by another reader that allows reading: still there.
    kesh::UniqueFile reader(
        CreateFileA(present.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(b.FileExists(present.c_str()));
    reader.reset();
    // Held open without sharing: cannot be opened, so it does not count.
    kesh::UniqueFile locked(CreateFileA(present.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(locked.get(), INVALID_HANDLE_VALUE);
    // A handle opened with no sharing makes FileExists' own open fail, so the file counts as
    // absent.
    EXPECT_FALSE(b.FileExists(present.c_str()));
    locked.reset();
    // The handle was closed again at once: the file can be deleted.
    EXPECT_TRUE(b.FileExists(present.c_str()));
    // The delete succeeds, which shows that FileExists left no handle of its own open.
    EXPECT_TRUE(DeleteFileA(present.c_str()));
}

}  // namespace
