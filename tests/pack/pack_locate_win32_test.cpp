// LocatePack on real executables built by code in a scratch folder.
#include "tests/pack/pack_test_support_win32.h"

namespace kesh::pack::test {
namespace {

using LocateTest = PackTest;

const Bytes kLauncher = Data("MZ\x90 stand-in for the launcher's own image");

// The bytes with the u32 that ends fromEnd bytes before the end replaced.
Bytes WithU32FromEnd(Bytes bytes, size_t fromEnd, uint32_t value) {
    // Writes value low byte first over the four bytes that start fromEnd bytes before the end, so
    // fromEnd 4 replaces the last u32; at() throws if fromEnd is below 4 or past the size.
    for (size_t i = 0; i < 4; ++i) bytes.at(bytes.size() - fromEnd + i) = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// The work-folder path each test passes in; LocatePack overwrites it with wherever it finds the
// pack.
std::string PackPathInWork(const std::string& work) { return work + "\\_virtual.pck"; }

// The pack is read where it lies: nothing is copied into the work folder, and
// the pack path names the executable, with the pack at the trailer's offset.
TEST_F(LocateTest, AppendedPackIsReadWhereItLies) {
    // The second name is mixed case, yet each case expects it listed as "media\\a.png", so the
    // listing lowercases names.
    const Bytes pack = WriteEntries({{"_virtual.dat", Data("img")}, {"Media\\a.png", Data("png")}});
    struct Case {
        const char* why;
        Bytes pack;
        uint32_t mode;
        uint32_t core;
        std::vector<std::string> listed;
    };
    // Mode 5 is neither run nor media export; it is still located and, as the expected tree below
    // shows, extracted like run mode.
    for (const Case& c : std::vector<Case>{{"run mode", pack, kModeRun, 0x11223344, {"_virtual.dat", "media\\a.png"}},
                                           {"media mode", pack, kModeMediaExport, 7, {"_virtual.dat", "media\\a.png"}},
                                           {"other mode", pack, 5, 0, {"_virtual.dat", "media\\a.png"}},
                                           {"no entries", WriteEntries({}), kModeRun, 9, {}}}) {
        // AppendPack puts the pack after the launcher bytes and ends with a trailer carrying the
        // mode and the core value.
        const Bytes exe = AppendPack(kLauncher, c.pack, c.mode, c.core);
        const std::string exePath = m_start + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exePath, exe));
        char packPath[MAX_PATH];
        lstrcpynA(packPath, PackPathInWork(m_work).c_str(), MAX_PATH);
        // Cleared and set to 0xDEAD so the checks below prove that LocatePack wrote both from the
        // trailer.
        g_dwCoreValue = 0;
        m_pack.m_dwMode = 0xDEAD;
        EXPECT_TRUE(m_pack.LocatePack(exePath.c_str(), packPath)) << c.why;
        EXPECT_EQ(std::string(packPath), exePath) << c.why;
        EXPECT_EQ(m_pack.m_dwMode, c.mode) << c.why;
        EXPECT_EQ(g_dwCoreValue, c.core) << c.why;
        // The pack starts right after the launcher bytes and its size runs to the file's end, so
        // the trailer is counted in it.
        EXPECT_EQ(m_pack.m_dwPackOffset, kLauncher.size()) << c.why;
        EXPECT_EQ(m_pack.m_dwPackSize, exe.size() - kLauncher.size()) << c.why;
        // An entry-less pack is only its 4-byte terminator; with the 16-byte trailer the located
        // size is 4 + 16 = 20.
        if (c.pack.size() == 4) {
            EXPECT_EQ(m_pack.m_dwPackSize, 20u) << c.why;
        }
        EXPECT_TRUE(ListTree(m_work).empty()) << c.why << ": no pack file is written";
        EXPECT_EQ(CurrentFolder(), m_start) << c.why;

        // The reader takes the pack from the executable at that offset.
        ASSERT_TRUE(m_pack.ExtractPack(packPath)) << c.why;
        EXPECT_EQ(ListedNames(), c.listed) << c.why;
        // Extraction also makes the folder "media\\", which the tree lists with its trailing
        // separator.
        const std::vector<std::string> written = {"_virtual.dat", "media\\", "media\\a.png"};
        // Media mode writes nothing into the work folder, and neither does a pack with no entries;
        // every other mode writes both files and the folder.
        EXPECT_EQ(ListTree(m_work),
                  c.mode == kModeMediaExport || c.listed.empty() ? std::vector<std::string>{} : written)
            << c.why;
        Bytes after;
        ASSERT_TRUE(ReadBytes(exePath, after));
        EXPECT_EQ(after, exe) << c.why << ": the executable is only read";
        // Removing the extracted files before Release and then Init leaves the work folder empty
        // and the reader fresh for the next case.
        m_pack.RemoveExtractedFiles();
        m_pack.Release();
        m_pack.Init();
    }
}

// The least of a program's headers that names a certificate table: MZ, the
// PE signature, a PE32 optional header with 16 directories.
constexpr size_t kSecurityEntry = 0x40 + 24 + 96 + 8 * 4;
// The buffer ends 8 + 24 bytes past the certificate entry, so that entry and a little more lie
// inside the headers that come before the pack.
Bytes ProgramHeaders() {
    Bytes bytes(kSecurityEntry + 8 + 24, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The DOS header's pointer at 0x3C puts the PE signature at 0x40.
    bytes[0x3C] = 0x40;
    bytes[0x40] = 'P';
    bytes[0x41] = 'E';
    // 0x10B, stored low byte first, marks a PE32 optional header, which begins 24 bytes after the
    // signature.
    bytes[0x40 + 24] = 0x0B;
    bytes[0x40 + 25] = 0x01;
    // The count of data directories sits 92 bytes into the PE32 optional header; 16 covers the
    // certificate entry at index 4.
    bytes[0x40 + 24 + 92] = 16;
    return bytes;
}

// A signer pads the game to 8 bytes and appends its table: the trailer is
// found before them, and the pack ends there.
TEST_F(LocateTest, ASignedGamesTrailerIsFoundBeforeThePaddingAndTable) {
    // The unsigned game: headers, a one-entry pack, then its trailer with core value 0x51.
    const Bytes game = AppendPack(ProgramHeaders(), WriteEntries({{"_virtual.dat", Data("img")}}), kModeRun, 0x51);
    for (size_t padding = 0; padding < 8; ++padding) {
        SCOPED_TRACE(padding);
        Bytes exe = game;
        // Zero to seven zero bytes of padding, each run expecting the same result.
        exe.insert(exe.end(), padding, 0);
        // The table starts right after the padding, so its offset is the padded size.
        const uint32_t table = static_cast<uint32_t>(exe.size());
        exe.insert(exe.end(), 40, 0xA5);
        // Since the position is exe.size() minus fromEnd, these two calls write the table's offset
        // at kSecurityEntry and its length, 40, four bytes later.
        exe = WithU32FromEnd(exe, exe.size() - kSecurityEntry, table);
        exe = WithU32FromEnd(exe, exe.size() - kSecurityEntry - 4, 40);
        const std::string exePath = m_start + "\\signed.exe";
        ASSERT_TRUE(WriteBytes(exePath, exe));
        char packPath[MAX_PATH];
        lstrcpynA(packPath, PackPathInWork(m_work).c_str(), MAX_PATH);
        g_dwCoreValue = 0;
        EXPECT_TRUE(m_pack.LocatePack(exePath.c_str(), packPath));
        EXPECT_EQ(std::string(packPath), exePath);
        EXPECT_EQ(g_dwCoreValue, 0x51u);
        EXPECT_EQ(m_pack.m_dwMode, kModeRun);
        // The pack still ends where the trailer-bearing game ended, so the padding and the table
        // are not counted in its size.
        EXPECT_EQ(m_pack.m_dwPackOffset, ProgramHeaders().size());
        EXPECT_EQ(m_pack.m_dwPackSize, game.size() - ProgramHeaders().size());
        ASSERT_TRUE(m_pack.ExtractPack(packPath));
        EXPECT_EQ(ListedNames(), std::vector<std::string>{"_virtual.dat"});
        m_pack.RemoveExtractedFiles();
        m_pack.Release();
        m_pack.Init();
    }
}

// A .pck beside the executable is taken over its appended pack: the mode becomes run mode,
// whatever the trailer says, and the core value is left alone.
TEST_F(LocateTest, ExternalPackFileWins) {
    const Bytes exe = AppendPack(kLauncher, WriteEntries({{"_virtual.dat", Data("img")}}), kModeMediaExport, 77);
    const Bytes external = WriteEntries({{"_virtual.dat", Data("external image")}});
    struct Case {
        const char* why;
        std::string exeName;
        std::string externalName;
    };
    for (const Case& c : std::vector<Case>{{"game.exe beside game.pck", "game.exe", "game.pck"},
                                           {"cut by count, not at the dot", "launcher", "laun.pck"}}) {
        const std::string exePath = m_start + "\\" + c.exeName;
        const std::string externalPath = m_start + "\\" + c.externalName;
        ASSERT_TRUE(WriteBytes(exePath, exe));
        ASSERT_TRUE(WriteBytes(externalPath, external));
        char packPath[MAX_PATH];
        lstrcpynA(packPath, PackPathInWork(m_work).c_str(), MAX_PATH);
        g_dwCoreValue = 0;
        m_pack.m_dwMode = 0xDEAD;
        EXPECT_TRUE(m_pack.LocatePack(exePath.c_str(), packPath)) << c.why;
        EXPECT_EQ(std::string(packPath), externalPath) << c.why;
        EXPECT_EQ(m_pack.m_dwMode, kModeRun) << c.why;
        EXPECT_EQ(g_dwCoreValue, 0u) << c.why;
        EXPECT_TRUE(ListTree(m_work).empty()) << c.why;

        // The external file is read as the pack and never changed.
        ASSERT_TRUE(m_pack.ExtractPack(packPath)) << c.why;
        Bytes image;
        EXPECT_TRUE(ReadBytes(m_work + "\\_virtual.dat", image));
        EXPECT_EQ(image, Data("external image"));
        Bytes after;
        ASSERT_TRUE(ReadBytes(externalPath, after));
        EXPECT_EQ(after, external);
        m_pack.Release();
        // Deleted so the next case finds only its own external file.
        DeleteFileA(externalPath.c_str());
    }
}

TEST_F(LocateTest, WithoutAUsableTrailerTheExternalPathIsReturned) {
    const Bytes good = AppendPack(kLauncher, WriteEntries({{"_virtual.dat", Data("img")}}), kModeMediaExport, 3);
    // Zeroes the u32 12 bytes before the end, the field the "no magic" case names.
    const Bytes noMagic = WithU32FromEnd(good, 12, 0);
    // The last u32 of the trailer is the pack offset; this one lies far past the file's end.
    const Bytes offsetPastEnd = WithU32FromEnd(good, 4, 0x7F7F7F7F);
    // An offset 15 bytes before the end falls inside the 16-byte trailer.
    const Bytes offsetIntoTrailer = WithU32FromEnd(good, 4, static_cast<uint32_t>(good.size() - 15));
    struct Case {
        const char* why;
        Bytes exe;
    };
    for (const Case& c : std::vector<Case>{{"no magic", noMagic},
                                           {"pack offset past the end", offsetPastEnd},
                                           {"pack offset inside the trailer", offsetIntoTrailer},
                                           {"shorter than a trailer", Data("MZ short")},
                                           {"empty executable", {}}}) {
        const std::string exePath = m_start + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exePath, c.exe));
        char packPath[MAX_PATH];
        lstrcpynA(packPath, PackPathInWork(m_work).c_str(), MAX_PATH);
        g_dwCoreValue = 0;
        m_pack.m_dwMode = 0xDEAD;
        EXPECT_TRUE(m_pack.LocatePack(exePath.c_str(), packPath)) << c.why;
        // Without a usable trailer LocatePack still returns true, naming the .pck beside the
        // executable even though no such file exists, and leaves the mode and core value unset.
        EXPECT_EQ(std::string(packPath), m_start + "\\game.pck") << c.why;
        EXPECT_EQ(m_pack.m_dwMode, 0xDEADu) << c.why;
        EXPECT_EQ(g_dwCoreValue, 0u) << c.why;
        EXPECT_TRUE(ListTree(m_work).empty()) << c.why;
        // And the launch then ends: the pack file cannot be opened.
        bool extracted = true;
        // Extraction then fails with a single damaged-game box, because that .pck cannot be
        // opened.
        EXPECT_EQ(std::vector<std::string>{kDamagedGameText},
                  ErrorBoxesDuring([&] { extracted = m_pack.ExtractPack(packPath); }))
            << c.why;
        EXPECT_FALSE(extracted) << c.why;
    }
}

// An executable that cannot be read gives false and leaves both the path and the mode as they
// were.
TEST_F(LocateTest, UnreadableExecutableGivesFalse) {
    char packPath[MAX_PATH];
    lstrcpynA(packPath, PackPathInWork(m_work).c_str(), MAX_PATH);
    m_pack.m_dwMode = 0xDEAD;
    EXPECT_FALSE(m_pack.LocatePack((m_start + "\\absent.exe").c_str(), packPath));
    EXPECT_EQ(std::string(packPath), PackPathInWork(m_work));
    EXPECT_EQ(m_pack.m_dwMode, 0xDEADu);
}

}  // namespace
}  // namespace kesh::pack::test
