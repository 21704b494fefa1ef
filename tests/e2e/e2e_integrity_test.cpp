// Games built by the pack tool carry an integrity record: a byte flipped
// anywhere in the pack (a damaged download, a bad sector) gives the player
// the damaged-game box before anything of the game loads, and keshpack verify
// names the damage. A game without a record runs as it always did.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/integrity_record.h"
#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"
#include "tools/keshpack/commands/commands.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using Bytes = std::vector<uint8_t>;

// Data no other part of the game holds, so that a test can find it.
Bytes Notes() {
    Bytes notes(300 << 10);
    for (size_t i = 0; i < notes.size(); ++i) notes[i] = static_cast<uint8_t>("notes of the game "[i % 18]);
    return notes;
}

Bytes Program() { return testkit::PrintingProgram("Checked", "the program ran", 4); }

struct Built {
    std::string path;
    Bytes bytes;
};

// The game as a game maker builds it: program image, core, a notes file.
Built Build(const Scratch& s, const std::string& name, std::vector<std::string> options) {
    const std::string source = s.root + "\\source";
    CreateDirectoryA(source.c_str(), nullptr);
    WriteBytes(source + "\\program.dat", Program());
    WriteBytes(source + "\\notes.bin", Notes());
    Built built{s.game + "\\" + name, {}};
    std::vector<std::string> args = {"build", "--image", source + "\\program.dat", "--output", built.path};
    const bool external = std::find(options.begin(), options.end(), "--external") != options.end();
    if (!external) args.insert(args.end(), {"--launcher", LauncherPath()});
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"orvelcore.dll=" + StandInPath("standin_core"), source + "\\notes.bin"});
    std::ostringstream out, err;
    EXPECT_EQ(0, keshpack::RunKeshpack(args, out, err)) << err.str();
    built.bytes = ReadBytes(built.path);
    return built;
}

// Where what lies in the bytes; their size when nowhere.
size_t Find(const Bytes& in, const Bytes& what) {
    return static_cast<size_t>(std::search(in.begin(), in.end(), what.begin(), what.end()) - in.begin());
}

Bytes Flipped(Bytes bytes, size_t at) {
    bytes.at(at) ^= 0x20;
    return bytes;
}

// Where the zlib stream of a compressed game begins: after the compressor entry.
size_t StreamStart(const Bytes& game) {
    const uint32_t packOffset = LoadU32(game.data() + game.size() - 4);
    const uint32_t dllSize = LoadU32(game.data() + packOffset + 4 + 12);
    return packOffset + 4 + 12 + 4 + dllSize;
}

struct Verified {
    int code = 0;
    std::string err;
};

Verified Verify(const std::string& path) {
    std::ostringstream out, err;
    Verified v;
    v.code = keshpack::RunKeshpack({"verify", path}, out, err);
    v.err = err.str();
    return v;
}

TEST(EndToEndIntegrity, AByteFlippedAnywhereInThePackGivesTheBoxAndNothingLoads) {
    Scratch s("integrity");
    const Built plain = Build(s, "plain.exe", {});
    const Built compressed = Build(s, "compressed.exe", {"--compress=" + CompressorPath()});
    const Built external = Build(s, "external.pck", {"--external"});
    const size_t recordAt = plain.bytes.size() - pack::kTrailerSize - pack::kIntegrityRecordSize;
    const size_t stream = StreamStart(compressed.bytes);
    struct Case {
        const char* name;
        Bytes game;            // the executable
        Bytes packFile;        // a pack file beside it, when not empty
        const char* verified;  // what verify says of it
    };
    const Case cases[] = {
        {"entry_data", Flipped(plain.bytes, Find(plain.bytes, Notes()) + 1000), {}, "does not match"},
        {"program_image",
         Flipped(plain.bytes, Find(plain.bytes, Program()) + Program().size() / 2),
         {},
         "does not match"},
        {"compressed_stream",
         Flipped(compressed.bytes, stream + (compressed.bytes.size() - stream) / 2),
         {},
         "does not match"},
        {"compressor_library", Flipped(compressed.bytes, stream - 5000), {}, "\"compress.dll\" does not match"},
        {"the_record_itself", Flipped(plain.bytes, recordAt + 1), {}, "does not match"},
        {"pack_file_beside_the_game", ReadBytes(LauncherPath()),
         Flipped(external.bytes, Find(external.bytes, Notes()) + 7), "does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch run(std::string("integrity_") + c.name);
        const std::string exe = run.game + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exe, c.game));
        const std::string damaged = c.packFile.empty() ? exe : run.game + "\\game.pck";
        if (!c.packFile.empty()) {
            ASSERT_TRUE(WriteBytes(damaged, c.packFile));
        }
        ExpectRefusedAsDamaged(RunAndReadBoxes(GameOptions(run, exe), {"Error"}), run);

        const Verified verified = Verify(damaged);
        EXPECT_EQ(1, verified.code);
        EXPECT_NE(std::string::npos, verified.err.find(c.verified)) << verified.err;
        EXPECT_NE(std::string::npos, verified.err.find("integrity record")) << verified.err;
    }
}

TEST(EndToEndIntegrity, WholeGamesRunWithTheirRecordAndAGameWithoutOneRunsAsBefore) {
    Scratch s("integrity_whole");
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool flipNotes;  // a byte of the notes flipped, which only a record tells
    } cases[] = {
        {"plain", {}, false},
        {"compressed", {"--compress=" + CompressorPath()}, false},
        {"without_a_record", {"--no-checksum"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Built built = Build(s, std::string(c.name) + ".exe", c.options);
        if (c.flipNotes) {
            built.bytes = Flipped(built.bytes, Find(built.bytes, Notes()) + 1000);
            ASSERT_TRUE(WriteBytes(built.path, built.bytes));
        }
        Scratch run(std::string("integrity_whole_") + c.name);
        const std::string exe = run.game + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exe, built.bytes));
        const auto result = RunAndReadBoxes(GameOptions(run, exe), {"Error"});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_TRUE(result.boxes.empty());
        EXPECT_TRUE(AnyLineContains(ReadLines(run.log), "StandInPrint text='the program ran'"));
        EXPECT_TRUE(FolderEntries(run.temp).empty());
    }
}

// The media export's copy is another pack: it carries a record of its own,
// which matches it, and runs.
TEST(EndToEndIntegrity, TheMediaExportsCopyCarriesARecordOfItsOwn) {
    Scratch s("integrity_media");
    const std::string media = s.root + "\\media";
    CreateDirectoryA(media.c_str(), nullptr);
    Bytes png(100 << 10);
    for (size_t i = 0; i < png.size(); ++i) png[i] = static_cast<uint8_t>("the title picture "[i % 18]);
    ASSERT_TRUE(WriteBytes(media + "\\a.png", png));
    const Built built = Build(s, "game.exe", {"--mode", "media", "--media", media});
    const auto exported = RunAndReadBoxes(GameOptions(s, built.path), {"Error"});
    ASSERT_TRUE(exported.finished);
    EXPECT_EQ(0u, exported.exitCode);
    EXPECT_TRUE(exported.boxes.empty());
    const std::string copy = s.game + "\\game\\game.exe";
    EXPECT_EQ(png, ReadBytes(s.game + "\\game\\a.png"));
    std::ostringstream out, err;
    EXPECT_EQ(0, keshpack::RunKeshpack({"verify", copy}, out, err)) << err.str();
    EXPECT_NE(std::string::npos, out.str().find("integrity record: the pack matches it")) << out.str();
    const Bytes copied = ReadBytes(copy);
    EXPECT_EQ(copied.size(), Find(copied, png)) << "the media left the copy";

    const auto ran = RunAndReadBoxes(GameOptions(s, copy, "", s.game + "\\game"), {"Error"});
    ASSERT_TRUE(ran.finished);
    EXPECT_EQ(0u, ran.exitCode);
    EXPECT_TRUE(ran.boxes.empty());
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='the program ran'"));
}

}  // namespace
