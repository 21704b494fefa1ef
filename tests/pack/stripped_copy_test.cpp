// The media export's copy, planned from the executable's bytes: the media
// entries written beside it are cut, the others stay; a signed game's copy
// ends at its pack's trailer and its security directory is cleared; damaged
// files never make the plan read outside them.
#include "pack/stripped_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/integrity_record.h"
#include "pack/tool/pack_writer.h"
#include "tests/tools/pe_builder.h"
#include "testkit/pack_reference.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSecurityEntry = 0x80 + 24 + 96 + 8 * 4;

Bytes Data(const std::string& s) { return Bytes(s.begin(), s.end()); }

const std::vector<FileEntry> kEntries = {{"_virtual.dat", Data("img")},
                                         {"media\\a.png", Data("png")},
                                         {"icon.ico", Data("ico")},
                                         {"media\\sounds\\b.wav", Data("wav!")}};

Bytes UnsignedGame() {
    return AppendPack(keshpack::test::MakeProgram({}), WriteEntries(kEntries), kModeMediaExport, 9);
}

// What a signer leaves: the game, zero padding, the table, the directory set.
Bytes Signed(const Bytes& game, size_t padding, size_t tableSize) {
    Bytes bytes = game;
    bytes.insert(bytes.end(), padding, 0);
    const uint32_t table = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), tableSize, 0xA5);
    StoreU32(&bytes[kSecurityEntry], table);
    StoreU32(&bytes[kSecurityEntry + 4], static_cast<uint32_t>(tableSize));
    return bytes;
}

// A reader of bytes that fails outside them (and notes it: no read may go
// there), and fails inside [failFrom, failTo), as a file that stops
// answering under the reader would.
struct Reader {
    const Bytes& bytes;
    uint64_t failFrom = std::numeric_limits<uint64_t>::max();
    uint64_t failTo = std::numeric_limits<uint64_t>::max();
    bool outside = false;

    ReadAtFunction Function() {
        return [this](uint64_t offset, uint8_t* dest, size_t length) {
            if (offset > bytes.size() || length > bytes.size() - offset) {
                outside = true;
                return false;
            }
            if (offset < failTo && offset + length > failFrom) return false;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, dest);
            return true;
        };
    }
};

Bytes Apply(const StrippedCopyPlan& plan, const Bytes& exe) {
    Bytes copy;
    for (const CopyPiece& p : plan.pieces) {
        if (p.zeros) {
            copy.insert(copy.end(), p.length, 0);
        } else {
            copy.insert(copy.end(), exe.begin() + static_cast<std::ptrdiff_t>(p.offset),
                        exe.begin() + static_cast<std::ptrdiff_t>(p.offset + p.length));
        }
    }
    if (plan.hasTrailer) copy.insert(copy.end(), plan.trailer, plan.trailer + kTrailerSize);
    return copy;
}

StrippedCopyPlan Plan(const Bytes& exe, const MediaCutFinder::WrittenFunction& written) {
    Reader reader{exe};
    const StrippedCopyPlan plan = PlanStrippedCopy(exe.size(), reader.Function(), written);
    EXPECT_FALSE(reader.outside) << "a read outside the file";
    return plan;
}

bool EveryFile(uint64_t) { return true; }

// The data offsets of the named entries in a game's pack.
std::vector<uint64_t> DataOffsets(const Bytes& game, const std::vector<std::string>& names) {
    std::vector<uint64_t> offsets;
    Trailer trailer;
    if (ReadTrailer(game.data(), game.size(), trailer) != Result::Ok) return offsets;
    WalkEntries(game.data() + trailer.packOffset, game.size() - kTrailerSize - trailer.packOffset,
                [&](const EntryView& e) {
                    const std::string name(reinterpret_cast<const char*>(e.name), e.nameLength);
                    if (std::find(names.begin(), names.end(), name) != names.end()) {
                        offsets.push_back(trailer.packOffset + e.offset + 8 + e.nameLength);
                    }
                    return true;
                });
    return offsets;
}

TEST(StrippedCopy, PiecesKeepWhatIsNotCutAndBlankTheirShareOfTheDirectory) {
    const struct {
        const char* why;
        std::vector<ByteRange> cuts;
        ByteRange blank;
        std::vector<CopyPiece> pieces;
    } cases[] = {
        {"nothing cut, nothing blank", {}, {}, {{0, 100, false}}},
        {"a blank inside", {}, {40, 8}, {{0, 40, false}, {40, 8, true}, {48, 52, false}}},
        {"a blank at the start", {}, {0, 8}, {{0, 8, true}, {8, 92, false}}},
        {"a blank at the end", {}, {92, 8}, {{0, 92, false}, {92, 8, true}}},
        {"a cut", {{50, 10}}, {}, {{0, 50, false}, {60, 40, false}}},
        {"a blank half in a cut", {{50, 10}}, {46, 8}, {{0, 46, false}, {46, 4, true}, {60, 40, false}}},
        {"a blank past the end", {}, {100, 8}, {{0, 100, false}}},
        {"a blank that wraps around", {}, {std::numeric_limits<uint64_t>::max() - 3, 8}, {{0, 100, false}}},
        {"everything cut", {{0, 100}}, {40, 8}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<CopyPiece> pieces = CopyPieces(100, c.cuts, c.blank);
        ASSERT_EQ(pieces.size(), c.pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].offset, c.pieces[i].offset) << i;
            EXPECT_EQ(pieces[i].length, c.pieces[i].length) << i;
            EXPECT_EQ(pieces[i].zeros, c.pieces[i].zeros) << i;
        }
    }
}

// An unsigned game: the strip in place, when every media file was written.
TEST(StrippedCopy, AnUnsignedGameGivesTheStripInPlace) {
    const Bytes game = UnsignedGame();
    const StrippedCopyPlan plan = Plan(game, EveryFile);
    EXPECT_TRUE(plan.complete);
    EXPECT_FALSE(plan.dropsCertificateTable);
    Bytes expected = game;
    expected.resize(StripMediaEntries(expected.data(), expected.size()));
    EXPECT_EQ(Apply(plan, game), expected);
}

// A game that carries an integrity record: the copy's pack is another, so
// the plan leaves the record out and says so; the writer adds the copy's own.
// Without a record there is nothing to leave out.
TEST(StrippedCopy, AnIntegrityRecordIsLeftOutForTheWriterToReplace) {
    const Bytes plain = UnsignedGame();
    Bytes recorded(plain.begin(), plain.end() - kTrailerSize);
    Bytes record(kIntegrityRecordSize);
    StoreIntegrityRecord(record.data(), {0x12345678u, 0});
    recorded.insert(recorded.end(), record.begin(), record.end());
    recorded.insert(recorded.end(), plain.end() - kTrailerSize, plain.end());

    const StrippedCopyPlan withRecord = Plan(recorded, EveryFile);
    EXPECT_TRUE(withRecord.hasRecord);
    EXPECT_EQ(withRecord.packOffset, LoadU32(&recorded[recorded.size() - 4]));
    const StrippedCopyPlan withoutRecord = Plan(plain, EveryFile);
    EXPECT_FALSE(withoutRecord.hasRecord);
    EXPECT_EQ(Apply(withRecord, recorded), Apply(withoutRecord, plain)) << "the same copy but for the record";
}

// A sealed game's copy stays sealed: the seal lies before the record, with
// the bytes the copy keeps, and the writer's new record follows it.
TEST(StrippedCopy, ASealedGamesCopyKeepsItsSeal) {
    const Bytes plain = UnsignedGame();
    const auto withEnd = [&](bool sealed) {
        Bytes game(plain.begin(), plain.end() - kTrailerSize);
        Bytes end(sealed ? kSealedGap : 0);
        if (sealed) StoreSeal(end.data());
        end.resize(end.size() + kIntegrityRecordSize);
        StoreIntegrityRecord(end.data() + end.size() - kIntegrityRecordSize, {0x12345678u, 0});
        game.insert(game.end(), end.begin(), end.end());
        game.insert(game.end(), plain.end() - kTrailerSize, plain.end());
        return game;
    };
    const Bytes sealed = withEnd(true);
    ASSERT_TRUE(IsSealedEnd(&sealed[sealed.size() - kTrailerSize - kSealedEndSize]));
    const StrippedCopyPlan plan = Plan(sealed, EveryFile);
    EXPECT_TRUE(plan.hasRecord);
    const Bytes copy = Apply(plan, sealed);
    Bytes expected = Apply(Plan(withEnd(false), EveryFile), withEnd(false));
    Bytes seal(kSealedGap);
    StoreSeal(seal.data());
    expected.insert(expected.end() - kTrailerSize, seal.begin(), seal.end());
    EXPECT_EQ(copy, expected) << "the unsealed copy with the seal before where the record goes";
}

// Only what was written leaves the copy: a media file that could not be
// written keeps its data there.
TEST(StrippedCopy, OnlyTheMediaEntriesWrittenAreCut) {
    const Bytes game = UnsignedGame();
    const struct {
        const char* why;
        std::vector<std::string> written;
        std::vector<std::string> kept;
    } cases[] = {
        {"both written", {"media\\a.png", "media\\sounds\\b.wav"}, {"_virtual.dat", "icon.ico"}},
        {"one written", {"media\\sounds\\b.wav"}, {"_virtual.dat", "media\\a.png", "icon.ico"}},
        {"none written", {}, {"_virtual.dat", "media\\a.png", "icon.ico", "media\\sounds\\b.wav"}},
        {"a file that is no media entry is never cut",
         {"icon.ico"},
         {"_virtual.dat", "media\\a.png", "icon.ico", "media\\sounds\\b.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint64_t> written = DataOffsets(game, c.written);
        const StrippedCopyPlan plan = Plan(
            game, [&](uint64_t offset) { return std::find(written.begin(), written.end(), offset) != written.end(); });
        const Bytes copy = Apply(plan, game);
        std::vector<std::string> names;
        Trailer trailer;
        ASSERT_EQ(ReadTrailer(copy.data(), copy.size(), trailer), Result::Ok);
        EXPECT_EQ(trailer.mode, kModeRun);
        EXPECT_EQ(trailer.coreValue, 9u);
        WalkEntries(copy.data() + trailer.packOffset, copy.size() - kTrailerSize - trailer.packOffset,
                    [&](const EntryView& e) {
                        names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
                        return true;
                    });
        EXPECT_EQ(names, c.kept);
    }
}

// For every padding a signer may write: the copy is the game as it was before
// signing, stripped, with the security directory's entry cleared.
TEST(StrippedCopy, ASignedGameLosesItsTableAndItsDirectory) {
    const Bytes game = UnsignedGame();
    Bytes expected = game;
    expected.resize(StripMediaEntries(expected.data(), expected.size()));
    for (size_t padding = 0; padding < kCertificateAlignment; ++padding) {
        SCOPED_TRACE(padding);
        const Bytes signedGame = Signed(game, padding, 1500);
        const StrippedCopyPlan plan = Plan(signedGame, EveryFile);
        EXPECT_TRUE(plan.complete);
        EXPECT_TRUE(plan.dropsCertificateTable);
        const Bytes copy = Apply(plan, signedGame);
        EXPECT_EQ(copy, expected);
        EXPECT_FALSE(InspectSignedImage(copy.data(), copy.size()).hasCertificateTable);
    }
}

// Damaged executables: each read stays inside the file, and the plan says
// what it can stand behind.
TEST(StrippedCopy, DamagedFilesAreReadOnlyWithinThem) {
    const Bytes game = UnsignedGame();
    const Bytes signedGame = Signed(game, 3, 64);
    Bytes tablePastTheEnd = signedGame;
    StoreU32(&tablePastTheEnd[kSecurityEntry + 4], 65);
    Bytes packOffsetPastTrailer = game;
    StoreU32(&packOffsetPastTrailer[packOffsetPastTrailer.size() - 4], 0xFFFFFFF0u);
    Bytes tableInTheHeaders = signedGame;  // a "table" that swallows the pack
    StoreU32(&tableInTheHeaders[kSecurityEntry], 4);
    StoreU32(&tableInTheHeaders[kSecurityEntry + 4], static_cast<uint32_t>(signedGame.size() - 4));
    const Bytes headersCutShort(signedGame.begin(), signedGame.begin() + 0x90);
    const Bytes tiny = Data("MZ short");
    const struct {
        const char* why;
        const Bytes& bytes;
        bool drops;
        size_t copySize;  // of the copy the plan makes
    } cases[] = {
        {"a table that runs past the file is no table", tablePastTheEnd, false, tablePastTheEnd.size()},
        {"a pack offset past the trailer cuts nothing", packOffsetPastTrailer, false, game.size()},
        {"a table from offset 4 leaves the headers alone", tableInTheHeaders, true, 4},
        {"headers cut short", headersCutShort, false, headersCutShort.size()},
        {"fewer bytes than a trailer", tiny, false, tiny.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const StrippedCopyPlan plan = Plan(c.bytes, EveryFile);
        EXPECT_TRUE(plan.complete);
        EXPECT_EQ(plan.dropsCertificateTable, c.drops);
        const Bytes copy = Apply(plan, c.bytes);
        EXPECT_EQ(copy.size(), c.copySize);
    }
    // A file that stops answering where the plan must read: no plan to
    // write a copy from.
    Trailer trailer;
    ASSERT_EQ(ReadTrailer(game.data(), game.size(), trailer), Result::Ok);
    const struct {
        const char* why;
        uint64_t from, to;
    } failing[] = {
        {"the trailer", game.size() - 16, game.size()},
        {"the middle of the pack", trailer.packOffset + 20, trailer.packOffset + 21},
        {"everything", 0, signedGame.size()},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.why);
        Reader reader{signedGame, f.from, f.to};
        const StrippedCopyPlan plan = PlanStrippedCopy(signedGame.size(), reader.Function(), EveryFile);
        EXPECT_FALSE(reader.outside);
        EXPECT_FALSE(plan.complete);
    }
}

}  // namespace
}  // namespace kesh::pack
