// Compressed games of the block stream, made by the pack tool's writer with
// real DEFLATE blocks: whatever their blocks (one, many, the largest, stored
// ones, an entry across several), the work folder holds the game's files
// byte for byte when its program starts; a damaged block, a cut index or an
// index that points past the stream gives the damaged-game box before any
// library of the game loads; a game of the single zlib stream still runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/block_expansion_win32.h"
#include "pack/block_stream_format.h"
#include "pack/tool/block_stream_writer.h"
#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using Bytes = std::vector<uint8_t>;
using pack::BlockSpan;
using pack::BlockStreamHeader;
using pack::BlockStreamOptions;
using pack::FileEntry;

Bytes Program() { return testkit::PrintingProgram("Blocks", "the program ran", 5); }

// Text of a few hundred words: DEFLATE keeps its blocks compressed.
Bytes Text(size_t size, uint32_t seed) {
    static const char* kWords[] = {"moon ", "rover ", "crater ", "dust ", "orbit ", "signal ", "lander ", "base "};
    Bytes bytes;
    uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        const char* word = kWords[(state >> 16) % 8];
        bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
    }
    bytes.resize(size);
    return bytes;
}

// Noise: no block of it shrinks, so its blocks are stored.
Bytes Noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint32_t state = seed ^ 0x9E3779B9u;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<FileEntry> Base() {
    return {{"_virtual.dat", Program()}, FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
}

std::vector<FileEntry> With(std::vector<FileEntry> entries, const std::vector<FileEntry>& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

struct BlockGame {
    Bytes exe;
    size_t streamAt = 0;  // of the stream's first byte in exe
    BlockStreamHeader header;
    std::vector<BlockSpan> spans;
};

// The game as the pack tool's writer makes it, appended to the real
// launcher without an integrity record: what catches the damage below is
// the expansion itself.
BlockGame MakeBlockGame(const std::vector<FileEntry>& entries, const BlockStreamOptions& options,
                        const Bytes& compressor) {
    BlockGame game;
    const Bytes launcher = ReadBytes(LauncherPath());
    game.exe =
        pack::AppendPack(launcher, pack::WriteBlockCompressedEntries(compressor, entries, options), pack::kModeRun, 0);
    game.streamAt = launcher.size() + 4 + 12 + 4 + compressor.size();
    const uint64_t streamBytes = game.exe.size() - pack::kTrailerSize - game.streamAt;
    const uint8_t* stream = game.exe.data() + game.streamAt;
    EXPECT_EQ(pack::ReadBlockStreamHeader(stream, streamBytes, streamBytes, game.header), pack::BlockStreamResult::Ok);
    EXPECT_EQ(pack::ReadBlockIndex(stream, streamBytes, streamBytes, game.header, game.spans),
              pack::BlockStreamResult::Ok);
    return game;
}

size_t StoredBlocks(const BlockGame& game) {
    size_t stored = 0;
    for (const BlockSpan& span : game.spans) stored += span.stored ? 1 : 0;
    return stored;
}

// The files the work folder must hold: the entries with lower-cased names,
// and the decompressor's file.
std::map<std::string, Bytes> ExpectedTree(const std::vector<FileEntry>& entries, const Bytes& compressor) {
    std::map<std::string, Bytes> tree;
    for (const FileEntry& entry : entries) {
        std::string name = entry.name;
        for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        tree[name] = entry.data;
    }
    tree[pack::kCompressorName] = compressor;
    return tree;
}

BlockStreamOptions Blocks(uint32_t size, uint32_t storePermille = pack::kDefaultStorePermille) {
    BlockStreamOptions options;
    options.blockSize = size;
    options.storePermille = storePermille;
    return options;
}

constexpr uint32_t kSmallest = pack::kMinBlockSize;

// A filler entry after the program image whose length puts the header of
// the entry after it across the first block's end: 3 bytes of its name
// length in the first block, the rest in the second.
std::vector<FileEntry> AcrossTheFirstBlockEnd() {
    std::vector<FileEntry> entries = {{"_virtual.dat", Program()}};
    const size_t used = 4 + 12 + 4 + entries[0].data.size();
    const size_t fillerHeader = 4 + 10 + 4;
    entries.push_back({"filler.bin", Text(kSmallest - 3 - used - fillerHeader, 9)});
    entries.push_back(FileEntryOf("orvelcore.dll", StandInPath("standin_core")));
    // Then one entry over five blocks.
    entries.push_back({"media\\long.txt", Text(5 * kSmallest + 1234, 10)});
    return entries;
}

TEST(EndToEndBlockStream, EveryShapeOfBlocksExtractsByteForByte) {
    const Bytes compressor = ReadBytes(CompressorPath());
    ASSERT_FALSE(compressor.empty());
    // Not a library at all: a game whose blocks are all stored never loads it.
    const std::string notALibraryText = "the decompressor of a game whose blocks are all stored is never loaded";
    const Bytes notALibrary(notALibraryText.begin(), notALibraryText.end());
    std::vector<FileEntry> manyFiles = Base();
    for (uint32_t i = 0; i < 40; ++i) manyFiles.push_back({"media\\m" + std::to_string(i) + ".txt", Text(100000, i)});
    struct Case {
        const char* name;
        std::vector<FileEntry> entries;
        BlockStreamOptions options;
        const Bytes& compressor;
        // What the stream must be like for the case to show what it says.
        bool (*shape)(const BlockGame&);
    };
    const Case cases[] = {
        {"one_block", With(Base(), {{"notes.txt", Text(30000, 1)}}), Blocks(pack::kDefaultBlockSize), compressor,
         [](const BlockGame& g) { return g.header.blockCount == 1 && StoredBlocks(g) == 0; }},
        // More blocks than the launcher has in flight at once.
        {"many_blocks", manyFiles, Blocks(kSmallest), compressor,
         [](const BlockGame& g) { return g.header.blockCount > 60 && StoredBlocks(g) == 0; }},
        // Blocks of the largest size, more of them than the launcher's
        // memory holds at once.
        {"largest_blocks",
         With(Base(), {{"media\\big.txt", Text(22u << 20, 3)}, {"media\\big.bin", Noise(3u << 20, 4)}}),
         Blocks(pack::kMaxBlockSize), compressor,
         [](const BlockGame& g) { return g.header.blockCount >= 6 && g.header.blockSize == pack::kMaxBlockSize; }},
        {"stored_and_compressed",
         With(Base(), {{"media\\a.bin", Noise(300000, 5)},
                       {"media\\a.txt", Text(300000, 6)},
                       {"media\\b.bin", Noise(200000, 7)}}),
         Blocks(kSmallest), compressor,
         [](const BlockGame& g) { return StoredBlocks(g) >= 6 && StoredBlocks(g) < g.header.blockCount; }},
        {"all_stored_without_a_library", With(Base(), {{"media\\a.bin", Noise(500000, 8)}}), Blocks(kSmallest, 1),
         notALibrary, [](const BlockGame& g) { return StoredBlocks(g) == g.header.blockCount; }},
        {"entry_header_and_data_across_blocks", AcrossTheFirstBlockEnd(), Blocks(kSmallest), compressor,
         [](const BlockGame& g) { return g.header.blockCount >= 7; }},
        // An index longer than the window the launcher reads it in.
        {"index_over_two_windows",
         With(Base(), {{"media\\zeros.bin", Bytes((pack::kIndexWindowWords + 20) * kSmallest)}}), Blocks(kSmallest),
         compressor, [](const BlockGame& g) { return g.header.blockCount > pack::kIndexWindowWords; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockGame game = MakeBlockGame(c.entries, c.options, c.compressor);
        ASSERT_TRUE(c.shape(game)) << game.header.blockCount << " blocks, " << StoredBlocks(game) << " stored";
        Scratch s(std::string("blocks_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exe, game.exe));
        const std::string snapshot = s.root + "\\snapshot";
        const auto run = RunAndReadBoxes(
            GameOptions(s, exe, "", "", {{std::string("KESH_STANDIN_SNAPSHOT:orvelcore.dll"), snapshot}}), {"Error"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_TRUE(run.boxes.empty()) << (run.boxes.empty() ? "" : run.boxes[0].text);
        EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='the program ran'"));
        EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the work folder is gone after the run";
        auto written = FileTree(snapshot);
        EXPECT_EQ(1u, written.erase("_keshrun.id"));
        EXPECT_TRUE(written == ExpectedTree(c.entries, c.compressor)) << written.size() << " files written";
    }
}

// Bytes of the game with one changed.
Bytes Changed(Bytes bytes, size_t at, uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// A compressed block whose first byte says its DEFLATE type is the reserved
// one: no decoder takes it (a byte flipped elsewhere may decode to other
// bytes of the right size, which only the integrity record tells).
Bytes BrokenBlock(const BlockGame& game, size_t compressedIndex) {
    for (const BlockSpan& span : game.spans) {
        if (span.stored) continue;
        if (compressedIndex-- != 0) continue;
        const size_t at = game.streamAt + span.offset;
        return Changed(game.exe, at, static_cast<uint8_t>(game.exe[at] | 0x06));
    }
    ADD_FAILURE() << "no such block";
    return game.exe;
}

// The game with index word i set to word.
Bytes WithIndexWord(const BlockGame& game, size_t i, uint32_t word) {
    Bytes bytes = game.exe;
    StoreU32(bytes.data() + game.streamAt + pack::kBlockStreamHeaderSize + 4 * i, word);
    return bytes;
}

// The stream cut inside its index, then what follows a stream: the
// terminator and the trailer.
Bytes CutIndex(const BlockGame& game) {
    const size_t packOffset = LoadU32(game.exe.data() + game.exe.size() - 4);
    const size_t cut = game.streamAt + pack::kBlockStreamHeaderSize + 4 * (game.header.blockCount / 2);
    const auto at = [&](size_t offset) { return game.exe.begin() + static_cast<std::ptrdiff_t>(offset); };
    Bytes pack(at(packOffset), at(cut));
    AppendU32(pack, 0);
    return pack::AppendPack(Bytes(game.exe.begin(), at(packOffset)), pack, pack::kModeRun, 0);
}

TEST(EndToEndBlockStream, ADamagedBlockOrIndexGivesTheBoxBeforeAnyLibraryLoads) {
    const Bytes compressor = ReadBytes(CompressorPath());
    std::vector<FileEntry> entries = Base();
    for (uint32_t i = 0; i < 12; ++i) entries.push_back({"media\\t" + std::to_string(i) + ".txt", Text(90000, 20 + i)});
    entries.push_back({"media\\n.bin", Noise(200000, 40)});
    const BlockGame game = MakeBlockGame(entries, Blocks(kSmallest), compressor);
    const size_t compressed = game.spans.size() - StoredBlocks(game);
    ASSERT_GE(compressed, 10u);
    ASSERT_GE(StoredBlocks(game), 2u);
    const size_t middle = game.header.blockCount / 2;
    const size_t last = game.header.blockCount - 1;
    ASSERT_FALSE(game.spans[middle].stored);
    const struct {
        const char* name;
        Bytes exe;
    } cases[] = {
        {"first_block", BrokenBlock(game, 0)},
        {"middle_block", BrokenBlock(game, compressed / 2)},
        {"last_block", BrokenBlock(game, compressed - 1)},
        {"index_cut_short", CutIndex(game)},
        // The middle block said to take its whole expanded size: the blocks
        // after it run past the end of the stream.
        {"index_points_past_the_stream", WithIndexWord(game, middle, game.spans[middle].expandedSize)},
        // A word that breaks the index's rules: a stored block must be as
        // long as its expansion.
        {"a_stored_word_of_the_wrong_size",
         WithIndexWord(game, last, pack::kStoredBlockBit | (game.spans[last].expandedSize - 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("blocks_damaged_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exe, c.exe));
        ExpectRefusedAsDamaged(RunAndReadBoxes(GameOptions(s, exe), {"Error"}), s);
    }
}

// A decompressor without decompress_into that takes the block stream whole
// (through decompress_block) still expands it, on one thread; a library that
// offers no decompressor's export at all is refused as damaged, not half
// run.
TEST(EndToEndBlockStream, ADecompressorWithoutTheBlockExportExpandsTheStreamWholeOrIsRefused) {
    const std::vector<FileEntry> entries = With(Base(), {{"notes.txt", Text(200000, 50)}});
    const struct {
        const char* name;
        std::string library;
        bool runs;
    } cases[] = {
        {"decompress_block_alone", StandInPath("compress_blockonly"), true},
        {"no_decompressor_export", StandInPath("planted\\version"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes library = ReadBytes(c.library);
        ASSERT_FALSE(library.empty());
        const BlockGame game = MakeBlockGame(entries, Blocks(kSmallest), library);
        ASSERT_GT(game.header.blockCount - StoredBlocks(game), 0u);
        Scratch s(std::string("blocks_library_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exe, game.exe));
        const std::string snapshot = s.root + "\\snapshot";
        const auto run = RunAndReadBoxes(
            GameOptions(s, exe, "", "", {{std::string("KESH_STANDIN_SNAPSHOT:orvelcore.dll"), snapshot}}), {"Error"});
        if (!c.runs) {
            ExpectRefusedAsDamaged(run, s);
            continue;
        }
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_TRUE(run.boxes.empty());
        auto written = FileTree(snapshot);
        EXPECT_EQ(1u, written.erase("_keshrun.id"));
        EXPECT_TRUE(written == ExpectedTree(entries, library));
    }
}

TEST(EndToEndBlockStream, AGameOfTheSingleZlibStreamStillRuns) {
    const Bytes compressor = ReadBytes(CompressorPath());
    const std::vector<FileEntry> entries = With(Base(), {{"media\\a.txt", Text(3u << 20, 60)}});
    Scratch s("blocks_single_stream");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(
        WriteBytes(exe, pack::AppendPack(ReadBytes(LauncherPath()), pack::WriteCompressedEntries(compressor, entries),
                                         pack::kModeRun, 0)));
    const std::string snapshot = s.root + "\\snapshot";
    const auto run = RunAndReadBoxes(
        GameOptions(s, exe, "", "", {{std::string("KESH_STANDIN_SNAPSHOT:orvelcore.dll"), snapshot}}), {"Error"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='the program ran'"));
    auto written = FileTree(snapshot);
    EXPECT_EQ(1u, written.erase("_keshrun.id"));
    EXPECT_TRUE(written == ExpectedTree(entries, compressor));
}

}  // namespace
