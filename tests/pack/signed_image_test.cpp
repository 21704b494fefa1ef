// Where a game's pack ends once the game is signed: before the signer's zero
// padding and certificate table, for every padding a signer may write; and a
// table that does not end the file, or none at all, leaves the end as it is.
#include "pack/signed_image.h"

#include <gtest/gtest.h>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "tests/tools/pe_builder.h"

namespace kesh::pack {
namespace {

constexpr size_t kSecurityEntry = 0x80 + 24 + 96 + 8 * 4;

// A game as a signer leaves it: program, pack, padding, table.
std::vector<uint8_t> SignedGame(size_t padding, size_t tableSize, uint32_t& tableOffset) {
    std::vector<uint8_t> game =
        AppendPack(keshpack::test::MakeProgram({}), WriteEntries({{"_virtual.dat", {1, 2, 3}}}), kModeRun, 9);
    game.insert(game.end(), padding, 0);
    tableOffset = static_cast<uint32_t>(game.size());
    game.insert(game.end(), tableSize, 0xA5);
    StoreU32(&game[kSecurityEntry], tableOffset);
    StoreU32(&game[kSecurityEntry + 4], static_cast<uint32_t>(tableSize));
    return game;
}

TEST(SignedImage, ThePackEndsBeforeEveryPaddingASignerWrites) {
    for (size_t padding = 0; padding < kCertificateAlignment; ++padding) {
        SCOPED_TRACE(padding);
        uint32_t table = 0;
        const std::vector<uint8_t> game = SignedGame(padding, 1472, table);
        const SignedImage s = InspectSignedImage(game.data(), game.size());
        EXPECT_TRUE(s.programImage);
        EXPECT_TRUE(s.hasCertificateTable);
        EXPECT_TRUE(s.tableEndsFile);
        EXPECT_TRUE(s.trailerBeforeTable);
        EXPECT_EQ(s.tableOffset, table);
        EXPECT_EQ(s.tableSize, 1472u);
        EXPECT_EQ(s.directoryOffset, kSecurityEntry);
        EXPECT_EQ(s.packEnd, table - padding);
        Trailer trailer;
        EXPECT_EQ(ReadTrailer(game.data(), static_cast<size_t>(s.packEnd), trailer), Result::Ok);
        EXPECT_EQ(trailer.coreValue, 9u);
    }
}

TEST(SignedImage, OtherLayoutsLeaveThePackEndAlone) {
    uint32_t table = 0;
    const std::vector<uint8_t> signedGame = SignedGame(3, 64, table);
    std::vector<uint8_t> packAfterTable = signedGame;  // a pack appended after signing
    packAfterTable.insert(packAfterTable.end(), 5, 1);
    std::vector<uint8_t> noTrailer = signedGame;  // the table follows bytes that are not a trailer
    noTrailer[table - 3 - 12] ^= 0xFF;
    std::vector<uint8_t> dirtyPadding = signedGame;  // non-zero "padding" is not padding
    dirtyPadding[table - 1] = 7;
    std::vector<uint8_t> tablePastTheEnd = signedGame;
    StoreU32(&tablePastTheEnd[kSecurityEntry + 4], 65);
    std::vector<uint8_t> emptyTable = signedGame;
    StoreU32(&emptyTable[kSecurityEntry + 4], 0);
    std::vector<uint8_t> tableAtZero = signedGame;
    StoreU32(&tableAtZero[kSecurityEntry], 0);
    std::vector<uint8_t> fewDirectories = signedGame;
    StoreU32(&fewDirectories[0x80 + 24 + 92], 4);
    std::vector<uint8_t> tableInTheHeaders = signedGame;  // a table that starts before any trailer could
    StoreU32(&tableInTheHeaders[kSecurityEntry], 4);
    StoreU32(&tableInTheHeaders[kSecurityEntry + 4], static_cast<uint32_t>(signedGame.size() - 4));
    const std::vector<uint8_t> cutShort(signedGame.begin(), signedGame.begin() + 0x90);
    const struct {
        const char* why;
        const std::vector<uint8_t>& bytes;
        bool table, endsFile, trailerBefore;
        uint64_t packEnd;
    } cases[] = {
        {"bytes after the table", packAfterTable, true, false, false, packAfterTable.size()},
        {"no trailer before the table", noTrailer, true, true, false, table},
        {"padding that is not zero", dirtyPadding, true, true, false, table},
        {"a table that runs past the file", tablePastTheEnd, false, false, false, signedGame.size()},
        {"a table of no bytes", emptyTable, false, false, false, signedGame.size()},
        {"a table at offset 0", tableAtZero, false, false, false, signedGame.size()},
        {"no security directory", fewDirectories, false, false, false, signedGame.size()},
        {"a table in the headers", tableInTheHeaders, true, true, false, 4},
        {"headers cut short", cutShort, false, false, false, cutShort.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const SignedImage s = InspectSignedImage(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s.hasCertificateTable, c.table);
        EXPECT_EQ(s.tableEndsFile, c.endsFile);
        EXPECT_EQ(s.trailerBeforeTable, c.trailerBefore);
        EXPECT_EQ(s.packEnd, c.packEnd);
    }
    const SignedImage empty = InspectSignedImage(nullptr, 0);
    EXPECT_FALSE(empty.programImage);
    EXPECT_FALSE(empty.hasCertificateTable);
    EXPECT_FALSE(InspectSignedImage(cutShort.data(), cutShort.size()).programImage);
    EXPECT_TRUE(InspectSignedImage(fewDirectories.data(), fewDirectories.size()).programImage);
    EXPECT_EQ(empty.packEnd, 0u);
}

// The reader form, as a launcher or a streaming tool uses it: the same answer,
// and no read outside the file.
TEST(SignedImage, AReaderSeesTheSameAndIsNeverAskedPastTheEnd) {
    uint32_t table = 0;
    const std::vector<uint8_t> game = SignedGame(5, 128, table);
    size_t reads = 0;
    const SignedImage s = InspectSignedImage(game.size(), [&](uint64_t offset, uint8_t* dest, size_t length) {
        ++reads;
        EXPECT_LE(offset + length, game.size());
        std::copy(game.begin() + static_cast<std::ptrdiff_t>(offset),
                  game.begin() + static_cast<std::ptrdiff_t>(offset + length), dest);
        return true;
    });
    EXPECT_EQ(s.packEnd, table - 5u);
    EXPECT_LT(reads, 20u) << "a few header fields and the bytes before the table, not the whole file";
}

}  // namespace
}  // namespace kesh::pack
