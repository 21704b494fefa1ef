// ExportMedia, RemoveExtractedFiles, Release, SaveFile and the names that
// would leave their folder, on real files and folders.
#include <algorithm>

#include "common/byte_cursor.h"
#include "common/unique_any_win32.h"
#include "tests/pack/pack_test_support_win32.h"

namespace kesh::pack::test {
namespace {

const Bytes kLauncher = Data("MZ launcher image bytes");

class ExportTest : public PackTest {
protected:
    // Builds game.exe in the start folder, then locates, extracts (media
    // mode) and exports it as the launch sequence does.
    bool Export(const std::vector<FileEntry>& files, const char* exeName = "game.exe") {
        m_exe = AppendPack(kLauncher, WriteEntries(files), kModeMediaExport, 0xC0DE);
        EXPECT_TRUE(WriteBytes(m_start + "\\" + exeName, m_exe));
        char packPath[MAX_PATH];
        lstrcpynA(packPath, (m_work + "\\_virtual.pck").c_str(), MAX_PATH);
        EXPECT_TRUE(m_pack.LocatePack((m_start + "\\" + exeName).c_str(), packPath));
        EXPECT_EQ(m_pack.m_dwMode, kModeMediaExport);
        EXPECT_TRUE(m_pack.ExtractPack(packPath));
        const bool result = m_pack.ExportMedia(exeName);
        EXPECT_EQ(CurrentFolder(), m_start);
        return result;
    }

    Bytes m_exe;
};

TEST_F(ExportTest, MediaFolderNameSkipsTakenNames) {
    struct Case {
        const char* why;
        std::vector<std::string> foldersTaken;
        std::vector<std::string> filesTaken;
        std::string chosen;
    };
    for (const Case& c : std::vector<Case>{{"free", {}, {}, "game"},
                                           {"game taken", {"game"}, {}, "gameA"},
                                           {"game and gameA (a file) taken", {"game"}, {"gameA"}, "gameB"}}) {
        // The start folder is the current one: step out to renew it.
        ASSERT_TRUE(SetCurrentDirectoryA(m_scratch.c_str()));
        RemoveTree(m_start);
        ASSERT_TRUE(CreateDirectoryA(m_start.c_str(), nullptr));
        ASSERT_TRUE(SetCurrentDirectoryA(m_start.c_str()));
        for (const std::string& f : c.foldersTaken)
            ASSERT_TRUE(CreateDirectoryA((m_start + "\\" + f).c_str(), nullptr));
        for (const std::string& f : c.filesTaken) ASSERT_TRUE(WriteBytes(m_start + "\\" + f, Data("taken")));
        m_pack.Release();
        EXPECT_TRUE(Export({{"_virtual.dat", Data("img")}, {"media\\a.png", Data("png")}})) << c.why;
        Bytes png;
        EXPECT_TRUE(ReadBytes(m_start + "\\" + c.chosen + "\\a.png", png)) << c.why;
        EXPECT_EQ(png, Data("png")) << c.why;
        EXPECT_TRUE(IsFile(m_start + "\\" + c.chosen + "\\game.exe")) << c.why;
    }
}

TEST_F(ExportTest, EveryCandidateTakenGivesFalseAndWritesNothing) {
    ASSERT_TRUE(CreateDirectoryA((m_start + "\\g").c_str(), nullptr));
    // Folder names with every suffix the file system accepts; the rest count as free.
    int refused = 0;
    for (int suffix = 65; suffix <= 254; ++suffix) {
        const std::string name = m_start + "\\g" + static_cast<char>(suffix);
        if (!CreateDirectoryA(name.c_str(), nullptr) && !IsFolder(name)) ++refused;
    }
    const std::vector<std::string> before = ListTree(m_start);
    bool result = true;
    const std::vector<std::string> boxes = ErrorBoxesDuring([&] {
        result = Export({{"media\\a.png", Data("png")}}, "g.exe");
    });
    EXPECT_FALSE(result);
    if (refused == 0) {
        EXPECT_TRUE(boxes.empty());
    } else {
        // A refused name counts as free: nothing can be written into it,
        // and the box says which file could not be.
        ASSERT_EQ(1u, boxes.size());
        EXPECT_NE(std::string::npos, boxes[0].find("\\a.png\ncould not be written.")) << boxes[0];
    }
    std::vector<std::string> after = ListTree(m_start);
    after.erase(std::remove(after.begin(), after.end(), "g.exe"), after.end());
    EXPECT_EQ(after, before);
}

TEST_F(ExportTest, CopyLacksExactlyTheMediaEntries) {
    const std::vector<FileEntry> files = {
        {"_virtual.dat", Data("img")},          {"media\\A.png", Data("png data")},
        {"media\\sounds\\b.wav", Data("wave")}, {"Media\\c.png", Data("adjacent to the one before")},
        {"orvelcore.dll", Data("core")},        {"media\\d.png", Data("last")}};
    ASSERT_TRUE(Export(files));
    const std::string folder = m_start + "\\game\\";
    EXPECT_EQ(ListTree(folder),
              (std::vector<std::string>{"a.png", "c.png", "d.png", "game.exe", "sounds\\", "sounds\\b.wav"}));
    Bytes copy;
    ASSERT_TRUE(ReadBytes(folder + "game.exe", copy));
    const Bytes expected = AppendPack(kLauncher, WriteEntries({files[0], files[4]}), kModeRun, 0xC0DE);
    EXPECT_EQ(copy, expected);
    size_t removed = 0;
    for (size_t i : {1u, 2u, 3u, 5u}) removed += 8 + files[i].name.size() + files[i].data.size();
    EXPECT_EQ(copy.size(), m_exe.size() - removed);
    Bytes wave;
    ASSERT_TRUE(ReadBytes(folder + "sounds\\b.wav", wave));
    EXPECT_EQ(wave, Data("wave"));
    // The executable itself is only read.
    Bytes original;
    ASSERT_TRUE(ReadBytes(m_start + "\\game.exe", original));
    EXPECT_EQ(original, m_exe);
}

TEST_F(ExportTest, CopyWithoutMediaDiffersOnlyInTheMode) {
    ASSERT_TRUE(Export({{"_virtual.dat", Data("img")}, {"icon.ico", Data("ico")}}));
    EXPECT_EQ(ListTree(m_start + "\\game"), std::vector<std::string>{"game.exe"});
    Bytes copy;
    ASSERT_TRUE(ReadBytes(m_start + "\\game\\game.exe", copy));
    ASSERT_EQ(copy.size(), m_exe.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] != m_exe[i]) differing.push_back(i);
    }
    EXPECT_EQ(differing, std::vector<size_t>{m_exe.size() - 8});  // mode 1 -> 0: one byte of four
    EXPECT_EQ(kesh::LoadU32(copy.data() + copy.size() - 8), kModeRun);
}

// The executable is read again by its full path, never by its name in the
// current folder: a file of that name there is passed by, and an executable
// that cannot be opened again gives false.
TEST_F(ExportTest, TheExecutableIsReadByItsFullPath) {
    const std::string elsewhere = m_scratch + "elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    const std::string exe = elsewhere + "\\game.exe";
    m_exe =
        AppendPack(kLauncher, WriteEntries({{"media\\a.png", Data("png")}, {"b.txt", Data("b")}}), kModeMediaExport, 0);
    ASSERT_TRUE(WriteBytes(exe, m_exe));
    const Bytes decoy = Data("MZ another program of the same name");
    ASSERT_TRUE(WriteBytes(m_start + "\\game.exe", decoy));
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the executable is gone before the copy" : "the executable is there");
        m_pack.Release();
        RemoveTree(m_start + "\\game");
        char packPath[MAX_PATH];
        lstrcpynA(packPath, (m_work + "\\_virtual.pck").c_str(), MAX_PATH);
        ASSERT_TRUE(m_pack.LocatePack(exe.c_str(), packPath));
        ASSERT_TRUE(m_pack.ExtractPack(packPath));
        if (gone) {
            ASSERT_TRUE(DeleteFileA(exe.c_str()));
        }
        EXPECT_EQ(!gone, m_pack.ExportMedia("game.exe"));
        // The media are read from the executable too.
        EXPECT_EQ(!gone, IsFile(m_start + "\\game\\a.png"));
        Bytes copy;
        EXPECT_EQ(!gone, ReadBytes(m_start + "\\game\\game.exe", copy));
        if (!gone) {
            EXPECT_EQ(copy, AppendPack(kLauncher, WriteEntries({{"b.txt", Data("b")}}), kModeRun, 0));
        }
        Bytes unchanged;
        ASSERT_TRUE(ReadBytes(m_start + "\\game.exe", unchanged));
        EXPECT_EQ(unchanged, decoy);
    }
}

TEST_F(ExportTest, OverlongPathsAreSkippedAndTheRestIsWritten) {
    // The media folder's full path leaves room for names up to a 259-character path.
    const size_t folderLength = (m_start + "\\game\\").size();
    ASSERT_LT(folderLength, 200u);
    const size_t fit = 259 - folderLength;
    const std::string fits = "sub\\" + std::string(fit - 4, 'f');
    const std::string tooLong = "sub\\" + std::string(fit - 3, 'l');
    ASSERT_TRUE(
        Export({{"media\\" + tooLong, Data("long")}, {"media\\" + fits, Data("fits")}, {"media\\ok.png", Data("ok")}}));
    EXPECT_TRUE(IsFile(m_start + "\\game\\" + fits));
    EXPECT_FALSE(IsFile(m_start + "\\game\\" + tooLong));
    EXPECT_TRUE(IsFile(m_start + "\\game\\ok.png"));
    EXPECT_TRUE(IsFile(m_start + "\\game\\game.exe"));
}

// ---- removal ----------------------------------------------------------------

using RemovalTest = PackTest;

TEST_F(RemovalTest, RemovesListedFilesFixedNamesAndFolders) {
    struct Case {
        const char* why;
        std::vector<FileEntry> files;
        std::vector<std::string> left;  // in the work folder afterwards
    };
    std::vector<FileEntry> many;
    for (int i = 0; i < 29; ++i) many.push_back({"deep\\d" + std::to_string(i) + "\\f.bin", Data("x")});
    const std::vector<Case> cases = {
        {"media file and a deeper one", {{"media\\a.png", Data("a")}, {"media\\sounds\\b.wav", Data("b")}}, {}},
        {"deeper one listed first", {{"media\\sounds\\b.wav", Data("b")}, {"media\\a.png", Data("a")}}, {}},
        // Every folder an entry needed goes, whether or not an entry lay
        // directly in it, so the work folder ends empty.
        {"only the deeper one: media goes too", {{"media\\sounds\\b.wav", Data("b")}}, {}},
        {"only in nested folders", {{"media\\a\\b\\c.bin", Data("c")}}, {}},
        {"29 entries below one folder", many, {}},
        {"empty list", {}, {}},
    };
    for (const Case& c : cases) {
        m_pack.Release();
        RemoveTree(m_work);
        ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
        ASSERT_TRUE(Extract(WriteEntries(c.files), kModeRun)) << c.why;
        ASSERT_TRUE(WriteBytes(m_work + "\\compress.dll", Data("c")));
        ASSERT_TRUE(WriteBytes(m_work + "\\debug.txt", Data("d")));
        EXPECT_TRUE(m_pack.RemoveExtractedFiles()) << c.why;
        EXPECT_EQ(ListTree(m_work), c.left) << c.why;
        EXPECT_EQ(CurrentFolder(), m_start) << c.why;
    }
}

TEST_F(RemovalTest, FolderHoldingOtherFilesStays) {
    ASSERT_TRUE(Extract(WriteEntries({{"media\\a.png", Data("a")}}), kModeRun));
    ASSERT_TRUE(WriteBytes(m_work + "\\media\\keep.txt", Data("not ours")));
    m_pack.RemoveExtractedFiles();
    EXPECT_EQ(ListTree(m_work), (std::vector<std::string>{"media\\", "media\\keep.txt"}));
}

TEST_F(RemovalTest, ReleaseDeletesTheImageAndEmptiesTheObject) {
    ASSERT_TRUE(Extract(WriteEntries({{"_virtual.dat", Data("img")}, {"a.txt", Data("a")}}), kModeRun));
    // Entry data is written as it passes and never held.
    for (CPackEntry* node = m_pack.m_pFirstEntry; node != nullptr; node = node->m_pNext) {
        EXPECT_EQ(node->m_pData, nullptr) << node->m_szName;
    }
    m_pack.Release();
    EXPECT_EQ(m_pack.m_pFirstEntry, nullptr);
    EXPECT_EQ(ListTree(m_work), std::vector<std::string>{"a.txt"});
    // On an empty object: only the image file goes.
    ASSERT_TRUE(WriteBytes(m_work + "\\_virtual.dat", Data("again")));
    m_pack.Release();
    EXPECT_EQ(ListTree(m_work), std::vector<std::string>{"a.txt"});
}

// ---- names that would leave their folder ---------------------------------

class EscapeTest : public PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        // What the hostile names point at, seen from the work folder and from
        // the media folder (start\game): scratch\evil.dll, scratch\x.png,
        // C:\x.txt (the drive root, where "\x.txt" points too), and an empty
        // folder scratch\evilfolder that a folder removal could take.
        m_outside = {m_scratch + "evil.dll", m_scratch + "x.png", "C:\\x.txt"};
        for (const std::string& path : m_outside) {
            ASSERT_FALSE(IsFile(path)) << path << " exists before the test";
        }
    }
    void TearDown() override {
        for (const std::string& path : m_outside) DeleteFileA(path.c_str());
        PackTest::TearDown();
    }

    void PlaceSentinels() {
        for (const std::string& path : m_outside) ASSERT_TRUE(WriteBytes(path, Data("sentinel"))) << path;
        ASSERT_TRUE(CreateDirectoryA((m_scratch + "evilfolder").c_str(), nullptr));
    }
    void ExpectSentinelsUntouched() {
        for (const std::string& path : m_outside) {
            Bytes bytes;
            EXPECT_TRUE(ReadBytes(path, bytes)) << path;
            EXPECT_EQ(bytes, Data("sentinel")) << path;
        }
        EXPECT_TRUE(IsFolder(m_scratch + "evilfolder"));
    }

    std::vector<FileEntry> Hostile() const {
        return {
            {"_virtual.dat", Data("img")},     {"..\\evil.dll", Data("evil")}, {"media\\..\\..\\x.png", Data("evil")},
            {"C:\\x.txt", Data("evil")},       {"\\x.txt", Data("evil")},      {"..\\evilfolder\\y.dll", Data("evil")},
            {"media\\good.png", Data("good")}, {"after.txt", Data("after")}};
    }

    std::vector<std::string> m_outside;
};

TEST_F(EscapeTest, RunModeWritesOnlyInsideTheWorkFolder) {
    ASSERT_TRUE(Extract(WriteEntries(Hostile()), kModeRun));
    for (const std::string& path : m_outside) EXPECT_FALSE(IsFile(path)) << path;
    EXPECT_FALSE(IsFolder(m_scratch + "evilfolder"));
    EXPECT_EQ(ListTree(m_scratch),
              (std::vector<std::string>{"pack.bin", "start\\", "work\\", "work\\_virtual.dat", "work\\after.txt",
                                        "work\\media\\", "work\\media\\good.png"}));
    // Every entry stays listed, so the rest of the pack is read as before.
    EXPECT_EQ(ListedNames().size(), Hostile().size());
}

TEST_F(EscapeTest, RemovalDeletesNothingOutside) {
    ASSERT_TRUE(Extract(WriteEntries(Hostile()), kModeRun));
    PlaceSentinels();
    m_pack.RemoveExtractedFiles();
    ExpectSentinelsUntouched();
    EXPECT_TRUE(ListTree(m_work).empty());
}

TEST_F(EscapeTest, MediaExportWritesOnlyInsideTheMediaFolder) {
    const Bytes exe = AppendPack(kLauncher, WriteEntries(Hostile()), kModeMediaExport, 0);
    ASSERT_TRUE(WriteBytes(m_start + "\\game.exe", exe));
    char packPath[MAX_PATH];
    lstrcpynA(packPath, (m_work + "\\_virtual.pck").c_str(), MAX_PATH);
    ASSERT_TRUE(m_pack.LocatePack((m_start + "\\game.exe").c_str(), packPath));
    ASSERT_TRUE(m_pack.ExtractPack(packPath));
    ASSERT_TRUE(m_pack.ExportMedia("game.exe"));
    for (const std::string& path : m_outside) EXPECT_FALSE(IsFile(path)) << path;
    EXPECT_EQ(ListTree(m_start), (std::vector<std::string>{"game.exe", "game\\", "game\\game.exe", "game\\good.png"}));
    // The hostile media entry was not exported, so the copy keeps it.
    Bytes copy;
    ASSERT_TRUE(ReadBytes(m_start + "\\game\\game.exe", copy));
    std::vector<FileEntry> kept = Hostile();
    kept.erase(kept.begin() + 6);
    EXPECT_EQ(copy, AppendPack(kLauncher, WriteEntries(kept), kModeRun, 0));
}

// ---- SaveFile and path limits ----------------------------------------------

using SaveFileTest = PackTest;

TEST_F(SaveFileTest, TruncatesAFileThatSurvivedTheDelete) {
    const std::string path = m_start + "\\held.bin";
    ASSERT_TRUE(WriteBytes(path, Data("a much longer old content that must not remain")));
    // Another handle without delete sharing keeps the file from being deleted;
    // it only reads, so the file can still be replaced (a handle that may
    // write is refused: see the end-to-end test of a held file).
    UniqueFile held(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    ASSERT_FALSE(DeleteFileA(path.c_str())) << "the holding handle should keep the file";
    const Bytes fresh = Data("short");
    EXPECT_TRUE(m_pack.SaveFile("held.bin", fresh.data(), static_cast<DWORD>(fresh.size())));
    held.reset();
    Bytes now;
    ASSERT_TRUE(ReadBytes(path, now));
    EXPECT_EQ(now, fresh);
}

TEST_F(SaveFileTest, MakesFoldersAndReportsFailure) {
    const Bytes data = Data("d");
    EXPECT_TRUE(m_pack.SaveFile("one\\two\\\\three\\f.bin", data.data(), 1));
    EXPECT_TRUE(IsFile(m_start + "\\one\\two\\three\\f.bin"));
    EXPECT_EQ(CurrentFolder(), m_start);
    // A file where a folder should be: the deeper levels are not made elsewhere.
    ASSERT_TRUE(WriteBytes(m_start + "\\blocked", Data("file")));
    EXPECT_FALSE(m_pack.SaveFile("blocked\\inner\\f.bin", data.data(), 1));
    EXPECT_FALSE(IsFolder(m_start + "\\inner"));
    EXPECT_EQ(CurrentFolder(), m_start);
}

TEST_F(SaveFileTest, ExtractionSkipsPathsOver259Characters) {
    const size_t room = 259 - (m_work.size() + 1);  // characters left for a name
    ASSERT_GT(room, 60u);
    ASSERT_LT(room, 255u);
    const std::string fits = "d\\" + std::string(room - 2, 'f');
    const std::string tooLong = "d\\" + std::string(room - 1, 'l');
    ASSERT_TRUE(
        Extract(WriteEntries({{tooLong, Data("long")}, {fits, Data("fits")}, {"after.txt", Data("a")}}), kModeRun));
    EXPECT_EQ(ListedNames().size(), 3u);
    EXPECT_TRUE(IsFile(m_work + "\\" + fits));
    EXPECT_EQ((m_work + "\\" + fits).size(), 259u);
    EXPECT_FALSE(IsFile(m_work + "\\" + tooLong));
    EXPECT_TRUE(IsFile(m_work + "\\after.txt"));
}

}  // namespace
}  // namespace kesh::pack::test
