// The pack read in pieces and written as it passes: entries larger than a
// piece, an entry that cannot be written whole (the box, everything taken
// back, the planted file never replaced by a partial one), and compress.dll's
// streaming export fed in pieces of any size.
#include <string>
#include <vector>

#include "pack/decompressor_api_win32.h"
#include "common/unique_any_win32.h"
#include "pack/pack_source_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "tests/pack/pack_test_support_win32.h"
#include "testkit/pack_reference.h"

namespace kesh::pack::test {
namespace {

Bytes Pattern(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
    return bytes;
}

using StreamingTest = PackTest;

// A view is sized in a SIZE_T. The whole-block decompressor asks for one view
// of the stream, from the allocation granularity below it: for a pack file
// close to 4 GiB that view passes 4 GiB, and must be refused, not cut short
// (its reader would run past the end of a short view). The file is sparse.
TEST_F(StreamingTest, AViewThatWouldPassFourGiBIsRefusedNotCutShort) {
    const std::string path = m_scratch + "large.pck";
    {
        UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end;
        end.QuadPart = 0x100020000LL;  // 4 GiB + 128 KiB
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    PackSource source;
    ASSERT_TRUE(source.Open(path.c_str()));
    const uint64_t offset = info.dwAllocationGranularity + 100;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(&info);
    // 100 bytes above the granularity plus a length 50 below 4 GiB.
    EXPECT_FALSE(source.MapRange(offset, 0xFFFFFFFFu - 50, data));
    EXPECT_EQ(data, nullptr);
    const UniqueMappedView small = source.MapRange(offset, 4096, data);
    EXPECT_TRUE(small);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(data[4095], 0);
}

// Views are 4 MiB: entries that straddle view boundaries, a pack offset that
// is not on the allocation granularity, and a media export copied view by view.
TEST_F(StreamingTest, EntriesLargerThanAPieceAreWrittenWholeInRunAndMediaMode) {
    const std::vector<FileEntry> files = {{"_virtual.dat", Data("img")},
                                          {"big.bin", Pattern(kReadPieceBytes * 2 + 12345, 1)},
                                          {"media\\a\\b\\huge.bin", Pattern(kReadPieceBytes + 3, 2)},
                                          {"tail.txt", Data("after the views")}};
    const Bytes launcher = Pattern(70001, 3);
    for (const uint32_t mode : {kModeRun, kModeMediaExport}) {
        SCOPED_TRACE(mode);
        const Bytes exe = AppendPack(launcher, WriteEntries(files), mode, 1);
        ASSERT_TRUE(WriteBytes(m_start + "\\game.exe", exe));
        char packPath[MAX_PATH];
        lstrcpynA(packPath, (m_work + "\\_virtual.pck").c_str(), MAX_PATH);
        ASSERT_TRUE(m_pack.LocatePack((m_start + "\\game.exe").c_str(), packPath));
        ASSERT_TRUE(m_pack.ExtractPack(packPath));
        if (mode == kModeRun) {
            for (const FileEntry& f : files) {
                Bytes onDisk;
                ASSERT_TRUE(ReadBytes(m_work + "\\" + f.name, onDisk)) << f.name;
                EXPECT_TRUE(onDisk == f.data) << f.name;
            }
            m_pack.RemoveExtractedFiles();
            m_pack.Release();
            EXPECT_TRUE(ListTree(m_work).empty());
        } else {
            ASSERT_TRUE(m_pack.ExportMedia("game.exe"));
            Bytes media;
            ASSERT_TRUE(ReadBytes(m_start + "\\game\\a\\b\\huge.bin", media));
            EXPECT_TRUE(media == files[2].data);
            Bytes copy;
            ASSERT_TRUE(ReadBytes(m_start + "\\game\\game.exe", copy));
            Bytes stripped = exe;
            stripped.resize(StripMediaEntries(stripped.data(), stripped.size()));
            EXPECT_TRUE(copy == stripped) << "the copy as the strip in place makes it";
            EXPECT_TRUE(ListTree(m_work).empty()) << "no pack file in the work folder";
            m_pack.Release();
        }
        m_pack.Init();
    }
}

// A file in the work folder that cannot be replaced: extraction stops, what
// it wrote goes, the box names the folder and the system's reason, and the
// planted file keeps its bytes.
TEST_F(StreamingTest, AnEntryThatCannotBeWrittenWholeFailsWithTheBoxAndTakesEverythingBack) {
    struct Case {
        const char* why;
        DWORD access;
        DWORD error;  // the system's text for it is shown
    };
    // (A read-only file is no case here: the tests run as root under Wine,
    // where it can be replaced.)
    const Case cases[] = {
        {"held open for writing without sharing", GENERIC_WRITE, ERROR_SHARING_VIOLATION},
        {"held open for reading without sharing", GENERIC_READ, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_pack.Release();
        m_pack.Init();
        RemoveTree(m_work);
        ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((m_work + "\\plant").c_str(), nullptr));
        const std::string planted = m_work + "\\plant\\orvelcore.dll";
        ASSERT_TRUE(WriteBytes(planted, Data("planted library")));
        kesh::UniqueFile held(CreateFileA(planted.c_str(), c.access, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        const Bytes pack = WriteEntries({{"_virtual.dat", Data("img")},
                                         {"new\\deep\\first.bin", Pattern(100000, 4)},
                                         {"plant\\OrvelCore.dll", Data("our library")},
                                         {"after.bin", Data("never reached")}});
        testkit::MessageBoxWatcher watcher("Error");
        const bool result = Extract(pack, kModeRun);
        const std::vector<testkit::SeenMessageBox> boxes = watcher.Stop();
        held.reset();
        EXPECT_FALSE(result);
        ASSERT_EQ(boxes.size(), 1u);
        const std::string& text = boxes[0].text;
        char reason[256] = "";
        ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.error, 0,
                                 reason, sizeof reason, nullptr),
                  0u);
        std::string expectedReason = reason;
        while (!expectedReason.empty() && (expectedReason.back() == '\n' || expectedReason.back() == '\r')) {
            expectedReason.pop_back();
        }
        EXPECT_EQ(text, "The game's files could not be written to the folder\n" + m_work + "\n\n" + expectedReason);
        EXPECT_EQ(ListTree(m_work), (std::vector<std::string>{"plant\\", "plant\\orvelcore.dll"}))
            << "what extraction wrote is gone, folders it made too";
        Bytes still;
        ASSERT_TRUE(ReadBytes(planted, still));
        EXPECT_EQ(still, Data("planted library"));
        EXPECT_EQ(CurrentFolder(), m_start);
    }
}

// ---- compress.dll's streaming export ------------------------------------------

struct StreamRun {
    const Bytes* input = nullptr;
    size_t pieceSize = 0;
    size_t at = 0;
    size_t refuseAfter = SIZE_MAX;  // pieces of output taken before a refusal
    size_t piecesTaken = 0;
    Bytes output;
};

uint32_t __cdecl ReadPiece(void* context, const uint8_t** piece) {
    auto* run = static_cast<StreamRun*>(context);
    const size_t left = run->input->size() - run->at;
    const size_t size = left < run->pieceSize ? left : run->pieceSize;
    *piece = run->input->data() + run->at;
    run->at += size;
    return static_cast<uint32_t>(size);
}

int __cdecl WritePiece(void* context, const uint8_t* piece, uint32_t length) {
    auto* run = static_cast<StreamRun*>(context);
    if (run->piecesTaken == run->refuseAfter) return 0;
    ++run->piecesTaken;
    run->output.insert(run->output.end(), piece, piece + length);
    return 1;
}

TEST(CompressDllStream, ExpandsInPiecesOfAnySizeAndTellsDamage) {
    kesh::UniqueModule library(LoadLibraryA(testkit::CompressorPath().c_str()));
    ASSERT_TRUE(library);
    const auto stream =
        reinterpret_cast<DecompressStreamFn>(reinterpret_cast<void*>(GetProcAddress(library.get(), kStreamExport)));
    ASSERT_NE(stream, nullptr);

    const Bytes big = Pattern(3u << 20, 5);
    const Bytes bigStream = CompressStream(big);
    const Bytes pythonPlain = FixtureBytes("python_pack.bin");
    const Bytes pythonStream = FixtureBytes("python_pack.zlib");
    Bytes flipped = bigStream;
    flipped[flipped.size() / 3] ^= 0x10;
    flipped[flipped.size() - 2] ^= 0x10;
    Bytes trailing = pythonStream;
    trailing.insert(trailing.end(), 20, 0);
    struct Case {
        const char* why;
        Bytes input;
        bool ok;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"python stream", pythonStream, true, pythonPlain},
        {"bytes after the stream", trailing, true, pythonPlain},
        {"several output pieces", bigStream, true, big},
        {"empty expansion", CompressStream({}), true, {}},
        {"truncated by one byte", Bytes(pythonStream.begin(), pythonStream.end() - 1), false, {}},
        {"damaged", flipped, false, {}},
        {"not a stream", Data("this is not zlib"), false, {}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{65536}, size_t{1} << 30}) {
            if (piece == 1 && c.input.size() > 100000) continue;  // a byte at a time is slow under emulation
            StreamRun run;
            run.input = &c.input;
            run.pieceSize = piece;
            const int result = stream(&ReadPiece, &WritePiece, &run);
            EXPECT_EQ(result, c.ok ? 1 : 0) << c.why << ", pieces of " << piece;
            if (c.ok) {
                EXPECT_TRUE(run.output == c.expected) << c.why << ", pieces of " << piece;
            }
        }
    }
    // A refused piece stops the expansion at once.
    StreamRun refused;
    refused.input = &bigStream;
    refused.pieceSize = 65536;
    refused.refuseAfter = 2;
    EXPECT_EQ(stream(&ReadPiece, &WritePiece, &refused), 0);
    EXPECT_EQ(refused.piecesTaken, 2u);
    EXPECT_LT(refused.output.size(), big.size());
}

}  // namespace
}  // namespace kesh::pack::test
