// ExtractPack on real files: listing, writing, lower-casing, folders, short
// and damaged packs, media mode, and compressed packs through compress.dll.
#include <algorithm>
#include <cstring>

#include "testkit/message_box_watcher_win32.h"
#include "common/unique_any_win32.h"
#include "tests/pack/pack_test_support_win32.h"
#include "tests/pack/raw_entry.h"

namespace kesh::pack::test {
namespace {

// Joins the parts end to end in the order given. An empty list gives an empty result.
Bytes Concat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Maps only 'A'..'Z' to lower case and leaves every other byte alone. Bytes of 128 and above fall
// outside that range whether char is signed or not, so "Caf\xC9.PNG" becomes "caf\xC9.png".
std::string Lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Three named entries, then Plugin3.DLL through Plugin27.DLL (25 entries), then Icon.ICO with no
// data: 3 + 25 + 1 = 29. Plugin i holds i*37 bytes, each of value i; for example Plugin3.DLL holds
// 111 bytes of 3.
std::vector<FileEntry> TwentyNineEntries() {
    std::vector<FileEntry> files = {{"_virtual.dat", Data("program image")},
                                    {"OrvelCore.dll", Data("MZ core")},
                                    {"OrvelSetupDebug.dll", Data("MZ setup")}};
    for (int i = 3; i < 28; ++i) {
        files.push_back(
            {"Plugin" + std::to_string(i) + ".DLL", Bytes(static_cast<size_t>(i * 37), static_cast<uint8_t>(i))});
    }
    files.push_back({"Icon.ICO", Bytes()});
    return files;
}

using ExtractTest = PackTest;

// The bytes a node's data offset and size name in the pack's file.
Bytes DataInFile(const Bytes& file, const CPackEntry& node) {
    // The offset is checked first, so the subtraction size - offset cannot wrap. The size is then
    // compared with the room left rather than added to the offset, so a size of 0xFFFFFFFF cannot
    // overflow. Any node outside the file gives an empty result.
    if (node.m_dwDataOffset > file.size() || node.m_dwSize > file.size() - node.m_dwDataOffset) return {};
    return Bytes(file.begin() + node.m_dwDataOffset, file.begin() + node.m_dwDataOffset + node.m_dwSize);
}

// Builds a pack of 29 entries, extracts it in run mode and checks it from three sides. The listed
// names are the pack's names lower-cased and kept in pack order. The files on disk are exactly
// those names. Each node records where its data lies in the pack's bytes instead of holding a
// copy.
TEST_F(ExtractTest, TwentyNineEntriesAreWrittenLowerCasedInPackOrder) {
    const std::vector<FileEntry> files = TwentyNineEntries();
    ASSERT_EQ(files.size(), 29u);
    const Bytes pack = WriteEntries(files);
    ASSERT_TRUE(Extract(pack, kModeRun));

    std::vector<std::string> expected;
    for (const FileEntry& f : files) expected.push_back(Lower(f.name));
    EXPECT_EQ(ListedNames(), expected);

    // ListTree is compared with a sorted list, so it must return the names in sorted order, not
    // pack order.
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ListTree(m_work), sorted);  // exactly these, with the case as written
    EXPECT_TRUE(IsFile(m_work + "\\orvelsetupdebug.dll"));

    // Walks the node list and the file list in step. This relies on the nodes being linked in the
    // same order as the entries in the pack.
    const CPackEntry* node = m_pack.m_pFirstEntry;
    for (const FileEntry& f : files) {
        ASSERT_NE(node, nullptr);
        Bytes onDisk;
        // Opens each file by the node's own name. This shows that the name written on disk is the
        // lower-cased name the node holds.
        ASSERT_TRUE(ReadBytes(m_work + "\\" + node->m_szName, onDisk));
        EXPECT_EQ(onDisk, f.data) << f.name;
        // No data is held: the node tells where it lies in the pack's file.
        EXPECT_EQ(node->m_pData, nullptr) << f.name;
        // The offsets are taken against the pack bytes passed to Extract. The buffer built here is
        // that same buffer.
        EXPECT_EQ(DataInFile(pack, *node), f.data) << f.name;
        node = node->m_pNext;
    }
    EXPECT_EQ(CurrentFolder(), m_start);  // the current folder comes back
}

TEST_F(ExtractTest, FolderPartsAreCreatedAndHighBytesKept) {
    // The name contains a single byte 0xC9, built with a cast so that no source encoding gets in
    // the way.
    const std::string highName = std::string("media\\Caf") + static_cast<char>(0xC9) + ".PNG";
    ASSERT_TRUE(
        Extract(WriteEntries(
                    {{"media\\Sounds\\A.wav", Data("wave")}, {"a/b/c.txt", Data("slashes")}, {highName, Data("high")}}),
                kModeRun));
    EXPECT_TRUE(IsFolder(m_work + "\\media"));
    // Folder parts are lower-cased like the rest of the name: "media\Sounds\A.wav" lands in
    // media\sounds\a.wav.
    EXPECT_TRUE(IsFolder(m_work + "\\media\\sounds"));
    Bytes wave;
    ASSERT_TRUE(ReadBytes(m_work + "\\media\\sounds\\a.wav", wave));
    EXPECT_EQ(wave, Data("wave"));
    // Forward slashes also split a name into folders, so "a/b/c.txt" is written as a\b\c.txt.
    EXPECT_TRUE(IsFile(m_work + "\\a\\b\\c.txt"));
    // Bytes of 128 and above are not lower-cased.
    ASSERT_EQ(ListedNames().size(), 3u);
    // The third listed name belongs to highName, because names are listed in pack order.
    EXPECT_EQ(ListedNames()[2], std::string("media\\caf") + static_cast<char>(0xC9) + ".png");
}

// A short pack ends where its bytes do. A damaged one (an entry that runs
// past the end, or a name too long for any entry) is never partly
// extracted: what came before the damage goes too, and the box says so.
TEST_F(ExtractTest, ShortPacksStopInsideTheFileAndDamagedOnesLeaveNothing) {
    // RawEntry takes a declared name length, name bytes, a declared data length and data bytes, so
    // the declared lengths can differ from the bytes that follow. This entry is consistent: 8 + 6
    // + 3 = 17 bytes.
    const Bytes good = RawEntry(6, "a.data", 3, Data("abc"));
    struct Case {
        const char* why;
        Bytes pack;
        std::vector<std::string> written;
        bool damaged;
    };
    // Short packs end quietly. "four bytes" is too short for anything to be read, and the four
    // bytes after the good entry are not read as an entry. Each damaged case instead follows one
    // good entry, or is a single bad entry, and must leave nothing at all on disk.
    const std::vector<Case> cases = {
        {"empty file", {}, {}, false},
        {"four bytes", {7, 0, 0, 0}, {}, false},
        {"no terminator, four bytes after", Concat({good, Bytes{9, 9, 9, 9}}), {"a.data"}, false},
        {"name runs past the end", Concat({good, RawEntry(200, "b.data", 0, {})}), {}, true},
        {"data runs past the end", Concat({good, RawEntry(6, "b.data", 5000, Data("xy"))}), {}, true},
        {"256-byte name", Concat({good, RawEntry(256, std::string(256, 'n'), 0, {})}), {}, true},
        {"data length all ones", Concat({good, RawEntry(6, "b.data", 0xFFFFFFFFu, Data("xy"))}), {}, true},
        {"damaged first entry", RawEntry(6, "a.data", 5000, Data("abc")), {}, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh state: the previous nodes are released and the work folder
        // is rebuilt empty. Without this, a file from one case would show up in the next case's
        // tree.
        m_pack.Release();
        RemoveTree(m_work);
        ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
        bool result = false;
        // ErrorBoxesDuring gathers the text of each error box raised while the lambda runs.
        const std::vector<std::string> boxes = ErrorBoxesDuring([&] { result = Extract(c.pack, kModeRun); });
        EXPECT_EQ(!c.damaged, result) << c.why;
        // A damaged pack shows exactly one box, with the damaged-game text. Any other pack shows
        // none.
        EXPECT_EQ(c.damaged ? std::vector<std::string>{kDamagedGameText} : std::vector<std::string>{}, boxes) << c.why;
        // The node list is checked only for packs that are not damaged. For a damaged pack, only
        // the empty tree below is checked.
        if (!c.damaged) {
            EXPECT_EQ(ListedNames(), c.written) << c.why;
        }
        EXPECT_EQ(ListTree(m_work), c.written) << c.why;
        // The recorded pack size is the full byte count of the input, even for an empty or a
        // damaged pack.
        EXPECT_EQ(m_pack.m_dwPackSize, c.pack.size()) << c.why;
        EXPECT_EQ(CurrentFolder(), m_start) << c.why;
    }
}

TEST_F(ExtractTest, MissingPackFileFailsWithTheBox) {
    bool result = true;
    const std::vector<std::string> boxes =
        ErrorBoxesDuring([&] { result = m_pack.ExtractPack((m_scratch + "absent.pck").c_str()); });
    EXPECT_FALSE(result);
    EXPECT_EQ(std::vector<std::string>{kDamagedGameText}, boxes);
    // A pack that cannot be opened builds no nodes.
    EXPECT_EQ(m_pack.m_pFirstEntry, nullptr);
    EXPECT_EQ(CurrentFolder(), m_start);
}

// Media export mode reads the same way: a damaged pack exports nothing.
TEST_F(ExtractTest, DamagedPackInMediaModeFailsWithTheBox) {
    // The second entry declares 5000 data bytes but carries only one, so the walk cannot reach a
    // clean end.
    const Bytes pack = Concat({RawEntry(11, "media\a.png", 3, Data("png")), RawEntry(6, "b.data", 5000, Data("x"))});
    bool result = true;
    const std::vector<std::string> boxes = ErrorBoxesDuring([&] { result = Extract(pack, kModeMediaExport); });
    EXPECT_FALSE(result);
    EXPECT_EQ(std::vector<std::string>{kDamagedGameText}, boxes);
    EXPECT_TRUE(ListTree(m_work).empty());
}

// In media mode every entry gets a node, but no file is written. A compressor name that is not the
// first entry is listed like any other entry.
TEST_F(ExtractTest, MediaModeWritesNothingAndListsEverything) {
    const std::vector<FileEntry> files = {{"_virtual.dat", Data("img")},
                                          {"media\\a.png", Data("png")},
                                          {"Compress.dll", Data("second, so an ordinary entry")}};
    ASSERT_TRUE(Extract(WriteEntries(files), kModeMediaExport));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"_virtual.dat", "media\\a.png", "compress.dll"}));
    EXPECT_TRUE(ListTree(m_work).empty());
    // The same files are written again so that the node offsets can be checked against their
    // bytes. This relies on WriteEntries giving the same bytes for the same files.
    const Bytes pack = WriteEntries(files);
    const CPackEntry* node = m_pack.m_pFirstEntry;
    for (const FileEntry& f : files) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_pData, nullptr) << f.name;
        EXPECT_EQ(DataInFile(pack, *node), f.data) << f.name;
        node = node->m_pNext;
    }
}

TEST_F(ExtractTest, CompressorAsSecondEntryIsWrittenAndNeverLoaded) {
    const Bytes dll = CompressorBytes();
    ASSERT_FALSE(dll.empty());
    // A real compress.dll followed by bytes that are no stream: if it were
    // loaded and called, the list would end with it.
    ASSERT_TRUE(Extract(WriteEntries({{"_virtual.dat", Data("img")}, {"compress.dll", dll}, {"after.txt", Data("x")}}),
                        kModeRun));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"_virtual.dat", "compress.dll", "after.txt"}));
    Bytes written;
    ASSERT_TRUE(ReadBytes(m_work + "\\compress.dll", written));
    EXPECT_EQ(written, dll);
    // The compressor must be absent from the process, checked both by its full path in the work
    // folder and by its bare name.
    EXPECT_EQ(GetModuleHandleA((m_work + "\\compress.dll").c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleA("compress.dll"), nullptr);
}

// ---- compressed packs ------------------------------------------------------

class CompressedTest : public PackTest {
protected:
    // Extracts compressed and plain forms of the same entries into two work
    // folders and checks that they agree file for file.
    void ExpectSameAsPlain(const Bytes& compressed, const std::vector<FileEntry>& files, const char* why) {
        // Extracts the compressed form first.
        ASSERT_TRUE(Extract(compressed, kModeRun)) << why;
        std::vector<std::string> expected;
        for (const FileEntry& f : files) expected.push_back(Lower(f.name));
        EXPECT_EQ(ListedNames(), expected) << why;
        // The recorded pack size is that of the expanded, plain form, not of the compressed input.
        EXPECT_EQ(m_pack.m_dwPackSize, WriteEntries(files).size()) << why;
        for (const FileEntry& f : files) {
            Bytes onDisk;
            // Each file is opened by its lower-cased name, as the extraction writes it.
            EXPECT_TRUE(ReadBytes(m_work + "\\" + Lower(f.name), onDisk)) << why << " " << f.name;
            EXPECT_EQ(onDisk, f.data) << why << " " << f.name;
        }
        // compress.dll stays in the work folder without a node of its own.
        EXPECT_TRUE(IsFile(m_work + "\\compress.dll")) << why;
        EXPECT_EQ(GetModuleHandleA((m_work + "\\compress.dll").c_str()), nullptr) << why << ": unloaded";
        // The tree is saved before the work folder is cleared for the plain run.
        const std::vector<std::string> compressedTree = ListTree(m_work);

        // Clears the nodes and the folder so that the plain extraction starts from nothing.
        m_pack.Release();
        RemoveTree(m_work);
        ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
        ASSERT_TRUE(Extract(WriteEntries(files), kModeRun));
        std::vector<std::string> plainTree = ListTree(m_work);
        // The plain tree has no compressor file, so compress.dll is added and the list re-sorted
        // before comparing.
        plainTree.push_back("compress.dll");
        std::sort(plainTree.begin(), plainTree.end());
        EXPECT_EQ(compressedTree, plainTree) << why;
        // Leaves the fixture empty again, so the next call on the same test starts clean.
        m_pack.Release();
        RemoveTree(m_work);
        ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
    }
};

TEST_F(CompressedTest, OwnWriterAndPythonZlibExpandAlike) {
    const Bytes dll = CompressorBytes();
    const Bytes pythonPlain = FixtureBytes("python_pack.bin");
    const Bytes pythonStream = FixtureBytes("python_pack.zlib");
    ASSERT_FALSE(pythonPlain.empty());
    // EntriesOf splits the plain fixture into its entries, and the fixture is expected to hold
    // five.
    const std::vector<FileEntry> files = EntriesOf(pythonPlain);
    ASSERT_EQ(files.size(), 5u);
    // Python's writer and ours agree on the plain form.
    EXPECT_EQ(WriteEntries(files), pythonPlain);

    const Bytes ours = WriteCompressedEntries(dll, files);
    // Builds the Python form by hand: a compressor entry with the 12-byte name "compress.dll",
    // followed directly by the Python zlib stream.
    const Bytes python = Concat({RawEntry(12, "compress.dll", static_cast<uint32_t>(dll.size()), dll), pythonStream});
    EXPECT_NE(ours, python) << "the two streams should differ in their settings";
    ExpectSameAsPlain(ours, files, "own writer");
    ExpectSameAsPlain(python, files, "python zlib");
    // As appended: a terminator and a trailer follow the stream.
    const Bytes exe = AppendPack(Data("MZ"), Concat({python, Bytes{0, 0, 0, 0}}), kModeRun, 5);
    ExpectSameAsPlain(Bytes(exe.begin() + 2, exe.end()), files, "python zlib with terminator and trailer");
    // A decompressor with decompress_block alone expands through the one block.
    const Bytes blockOnly = BlockOnlyCompressorBytes();
    ASSERT_FALSE(blockOnly.empty());
    ExpectSameAsPlain(WriteCompressedEntries(blockOnly, files), files, "decompress_block only");
    // Twenty zero bytes follow the stream and must be ignored.
    ExpectSameAsPlain(Concat({RawEntry(12, "compress.dll", static_cast<uint32_t>(blockOnly.size()), blockOnly),
                              pythonStream, Bytes(20, 0)}),
                      files, "python zlib, decompress_block only");
}

// Once expanded, the first entry is read as an ordinary entry even when it is named compress.dll.
// Its data is written to disk as plain bytes.
TEST_F(CompressedTest, ExpandedPackIsReadAsPlainEvenIfItStartsWithCompressor) {
    const Bytes dll = CompressorBytes();
    // The first entry of the expansion is an ordinary entry, whatever its name.
    const std::vector<FileEntry> files = {{"compress.dll", Data("not loaded")}, {"_virtual.dat", Data("img")}};
    ASSERT_TRUE(Extract(WriteCompressedEntries(dll, files), kModeRun));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"compress.dll", "_virtual.dat"}));
    Bytes written;
    ASSERT_TRUE(ReadBytes(m_work + "\\compress.dll", written));
    EXPECT_EQ(written, Data("not loaded"));
}

// A compressed pack that cannot be expanded whole is as damaged as a cut
// plain one: the same box, and nothing of it stays, the compressor included.
TEST_F(CompressedTest, DamagedStreamOrMissingExportFailsWithTheBoxAndLeavesNothing) {
    const Bytes dll = CompressorBytes();
    // The data is 4000 bytes, so the stream is long enough for the cuts and flips below to land
    // inside it.
    const Bytes good = WriteCompressedEntries(dll, {{"_virtual.dat", Data(std::string(4000, 'v'))}});
    Bytes damaged = good;
    // The last byte lies in the stream's Adler-32 check value, so the damage is caught even if
    // inflating alone would accept it.
    damaged[damaged.size() - 30] ^= 0xFF;
    damaged[damaged.size() - 1] ^= 0xFF;
    const Bytes truncated(good.begin(), good.end() - 10);
    // Skips the compressor entry: 8 header bytes, the 12-byte name and the compressor bytes. What
    // is left is the bare stream.
    const Bytes streamOnly(good.begin() + static_cast<long>(8 + 12 + dll.size()), good.end());
    // The name is upper-case, so the compressor is recognised without regard to case. Its four
    // bytes of data are not a library.
    const Bytes notADll = Concat({RawEntry(12, "COMPRESS.DLL", 4, Data("junk")), streamOnly});
    const Bytes noExport = Concat(
        {RawEntry(12, "compress.dll", static_cast<uint32_t>(dll.size()),
                  [&] {
                      Bytes renamed = dll;  // neither export's name matches any more
                      // Each export name is copied into a std::string so that std::search can
                      // compare its bytes.
                      for (const std::string name : {kCompressorExport, "decompress_stream"}) {
                          // Every occurrence of the name gets its first byte replaced by 'X'. Each
                          // search starts one byte past the previous hit, so a later occurrence is
                          // not missed.
                          for (auto at = std::search(renamed.begin(), renamed.end(), name.begin(), name.end());
                               at != renamed.end(); at = std::search(at + 1, renamed.end(), name.begin(), name.end())) {
                              *at = 'X';
                          }
                      }
                      return renamed;
                  }()),
         streamOnly});
    // The compressor entry alone, with no stream after it.
    const Bytes nothingAfter = RawEntry(12, "compress.dll", static_cast<uint32_t>(dll.size()), dll);
    struct Case {
        const char* why;
        Bytes pack;
    };
    // Takes the altered compressor back out of noExport, from offset 20 (8 header bytes + 12 name
    // bytes). This confirms the renaming changed something.
    const Bytes renamedDll(noExport.begin() + 20, noExport.begin() + 20 + static_cast<long>(dll.size()));
    EXPECT_NE(renamedDll, dll);
    for (const Case& c : std::vector<Case>{{"damaged stream", damaged},
                                           {"truncated stream", truncated},
                                           {"compressor is not a library", notADll},
                                           {"library without the exports", noExport},
                                           {"nothing after the compressor", nothingAfter}}) {
        m_pack.Release();
        RemoveTree(m_work);
        ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
        bool result = true;
        const std::vector<std::string> boxes = ErrorBoxesDuring([&] { result = Extract(c.pack, kModeRun); });
        EXPECT_FALSE(result) << c.why;
        EXPECT_EQ(std::vector<std::string>{kDamagedGameText}, boxes) << c.why;
        EXPECT_TRUE(ListTree(m_work).empty()) << c.why;
        // Even after a failure, the compressor must not stay loaded from the work folder.
        EXPECT_EQ(GetModuleHandleA((m_work + "\\compress.dll").c_str()), nullptr) << c.why;
        EXPECT_EQ(CurrentFolder(), m_start) << c.why;
    }
}

TEST_F(CompressedTest, MediaModeRefusesWithTheRealBox) {
    const Bytes pack = WriteCompressedEntries(CompressorBytes(), {{"media\\a.png", Data("png")}});
    // The watcher observes the real box with the caption "Error" instead of going through
    // ErrorBoxesDuring. It is stopped only after Extract returns, so a box raised during the call
    // is caught.
    testkit::MessageBoxWatcher watcher("Error");
    const bool result = Extract(pack, kModeMediaExport);
    const std::vector<testkit::SeenMessageBox> seen = watcher.Stop();
    EXPECT_FALSE(result);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Error");
    EXPECT_EQ(seen[0].text, "Cannot Install Compressed Files");
    EXPECT_TRUE(ListTree(m_work).empty());
    EXPECT_EQ(GetModuleHandleA("compress.dll"), nullptr);
    EXPECT_EQ(CurrentFolder(), m_start);
}

// ---- compress.dll itself ----------------------------------------------------

TEST(CompressDll, ExpandsToAMovableBlockOfTheExactSize) {
    // Loads the test build of compress.dll directly, to call its export without any pack.
    const UniqueModule library(LoadLibraryA(testkit::CompressorPath().c_str()));
    ASSERT_NE(library.get(), nullptr);
    using Fn = HGLOBAL(__cdecl*)(const BYTE*, DWORD);
    auto decompress = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library.get(), "decompress_block")));
    ASSERT_NE(decompress, nullptr);
    // Failure is reported as the handle value -1, not as null. A null handle on success is
    // rejected separately below.
    const HGLOBAL failed = reinterpret_cast<HGLOBAL>(static_cast<INT_PTR>(-1));

    Bytes big(1 << 20);
    // Fills 1 MiB with the low byte of (i*i) >> 7; for example i = 100 gives 10000 >> 7 = 78. The
    // expansion is large enough to outgrow the export's first buffer size.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * i) >> 7);
    const Bytes pythonPlain = FixtureBytes("python_pack.bin");
    const Bytes pythonStream = FixtureBytes("python_pack.zlib");
    const Bytes bigStream = CompressStream(big);
    const Bytes emptyStream = CompressStream({});
    struct Case {
        const char* why;
        Bytes input;
        bool ok;
        Bytes expected;
    };
    Bytes flipped = bigStream;
    // Flips one bit about a third of the way in and one in the final bytes, which lie in the
    // Adler-32 check.
    flipped[flipped.size() / 3] ^= 0x10;
    flipped[flipped.size() - 2] ^= 0x10;
    const std::vector<Case> cases = {
        {"python stream", pythonStream, true, pythonPlain},
        {"python stream, bytes after it", Concat({pythonStream, Data("terminator and trailer....")}), true,
         pythonPlain},
        {"own stream, grows past its first guess", bigStream, true, big},
        {"empty expansion", emptyStream, true, {}},
        {"truncated by one byte", Bytes(pythonStream.begin(), pythonStream.end() - 1), false, {}},
        {"header only", Bytes(pythonStream.begin(), pythonStream.begin() + 2), false, {}},
        {"damaged", flipped, false, {}},
        {"not a stream", Data("this is not zlib"), false, {}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases) {
        const HGLOBAL block =
            decompress(c.input.empty() ? nullptr : c.input.data(), static_cast<DWORD>(c.input.size()));
        if (!c.ok) {
            EXPECT_EQ(block, failed) << c.why;
            continue;
        }
        ASSERT_NE(block, failed) << c.why;
        ASSERT_NE(block, nullptr) << c.why;
        const UniqueGlobalMemory owned(block);
        // The block's size must equal the expansion exactly; a larger block from growing the
        // buffer would fail here.
        EXPECT_EQ(GlobalSize(block), c.expected.size()) << c.why;
        if (!c.expected.empty()) {
            const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(block));
            ASSERT_NE(bytes, nullptr) << c.why;
            // For a fixed block, GlobalLock returns the handle itself. A different pointer shows
            // the block is movable.
            EXPECT_NE(static_cast<const void*>(bytes), static_cast<const void*>(block)) << c.why << ": movable";
            EXPECT_TRUE(Bytes(bytes, bytes + c.expected.size()) == c.expected) << c.why;
            GlobalUnlock(block);
        }
    }
}

}  // namespace
}  // namespace kesh::pack::test
