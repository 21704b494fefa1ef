// The pack tool in-process: build a game executable, list, extract, verify and
// dump it; the command line's errors; verify naming each fault in words.
#include "tools/keshpack/commands/commands.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/byte_cursor.h"
#include "pack/block_stream_format.h"
#include "pack/integrity_record.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "tests/image/image_test_support.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tests/tools/pe_builder.h"
#include "tools/keshpack/system/code_page.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/pe/branding_reader.h"
#include "tools/keshpack/pe/pe_exports.h"
#include "testkit/pack_reference.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

using Folder = ToolFolder;

// The smallest program the front of a game may be: a 32-bit Windows GUI program.
const std::vector<uint8_t> kLauncher = test::MakeProgram({});

// The core library that every program lists, as NAME=FILE: a build refuses
// a game without it.
std::string CoreOperand(const Folder& f) {
    // The name left of '=' is what the pack stores, so the entry is "orvelcore.dll" while the file
    // on disk is orvelcore.bin. The library exports one function, "?Cls@@YAXXZ", which the image
    // of FullProgram calls in it (verify -v says so below). Each call writes the same file again
    // in the folder, so calling it twice in one test is harmless.
    return "orvelcore.dll=" + f.Write("orvelcore.bin", test::MakeDll({"?Cls@@YAXXZ"}));
}

// The system's own words for the errors the tests cause, as the tool quotes them.
#ifdef _WIN32
const std::string kNoSuchFile = SystemReason(ERROR_FILE_NOT_FOUND);
// On Windows three of the four texts come from the system's error codes, so they follow whatever
// wording the system gives. Opening a folder is instead reported in the tool's own words, so that
// one expectation is a literal.
const std::string kNoSuchFolder = SystemReason(ERROR_PATH_NOT_FOUND);
const std::string kIsAFolder = "it is a folder";
const std::string kFolderInTheWay = SystemReason(ERROR_ACCESS_DENIED);
#else
// Here a missing file and a missing folder both give ENOENT, so kNoSuchFile and kNoSuchFolder hold
// the same text. A folder that stands where a file must be created gives EISDIR, the same reason
// as opening a folder.
const std::string kNoSuchFile = std::strerror(ENOENT);
const std::string kNoSuchFolder = std::strerror(ENOENT);
const std::string kIsAFolder = std::strerror(EISDIR);
const std::string kFolderInTheWay = std::strerror(EISDIR);
#endif

// The Folder holds every file a test writes and reads back. exe is filled by BuildGame, or by hand
// where a test builds with its own command line.
struct Game {
    Folder folder;
    std::string exe;
};

// launcher + _virtual.dat + two files + a media folder of two files.
void BuildGame(Game& g, const std::vector<std::string>& extra = {}) {
    // Each Write returns the full path of the file it wrote. Those paths become the operands
    // below, so the game carries five entries: the image as _virtual.dat, readme.txt, the core
    // library and the two media files.
    const std::string launcher = g.folder.Write("launcher.exe", kLauncher);
    const std::string image = g.folder.Write("program.dat", image::test::FullProgram().Write());
    const std::string readme = g.folder.Write("readme.txt", Bytes("read me"));
    const std::string dll = g.folder.Write("core.bin", test::MakeDll({"?Cls@@YAXXZ"}));
    g.folder.Write("media/title.png", Bytes("png"));
    g.folder.Write("media/sound/hit.wav", Bytes("wave!"));
    // The output path is set before the build runs, so a test can read the game from g.exe once
    // BuildGame returns.
    g.exe = g.folder.Path("game.exe");
    std::vector<std::string> args = {"build",
                                     "--launcher",
                                     launcher,
                                     "--image",
                                     image,
                                     "--output",
                                     g.exe,
                                     "--core-value",
                                     "0xC0FFEE",
                                     "--media",
                                     g.folder.Path("media"),
                                     readme,
                                     "orvelcore.dll=" + dll};
    // Extra options and operands go after the fixed ones; "--mode media" and "--compress=..." are
    // taken there, so the parser accepts options after operands.
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = Keshpack(args);
    // An ASSERT in a helper returns from the helper only. A test whose build fails goes on with
    // this failure recorded, and its later checks then fail on the missing game.
    ASSERT_EQ(run.code, kExitOk) << run.err;
}

// The names come back as the stored bytes, not converted to UTF-8, which is why Stored can compare
// them with code page bytes. The trailer is filled for the caller as a side effect.
std::vector<std::string> EntryNames(const std::vector<uint8_t>& exe, pack::Trailer& trailer) {
    EXPECT_EQ(pack::ReadTrailer(exe.data(), exe.size(), trailer), pack::Result::Ok);
    std::vector<std::string> names;
    // The length stops 16 bytes before the end of the file, leaving out the trailer. Returning
    // true from the callback keeps the walk going to the last entry.
    pack::WalkEntries(exe.data() + trailer.packOffset, exe.size() - 16 - trailer.packOffset,
                      [&](const pack::EntryView& e) {
                          names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
                          return true;
                      });
    return names;
}

// Help must name every command as "keshpack <command>". Each case of the table then gives an exit
// code and words that must appear in stderr.
TEST(Keshpack, HelpAndCommandLineErrors) {
    const ToolRun help = Keshpack({"--help"});
    EXPECT_EQ(help.code, kExitOk);
    for (const char* command : {"build", "list", "extract", "verify", "dump"}) {
        EXPECT_TRUE(Contains(help.out, std::string("keshpack ") + command)) << command;
    }
    Folder f;
    const std::string image = f.Write("p.dat", image::test::FullProgram().Write());
    const struct {
        std::vector<std::string> args;
        int code;
        const char* words;
    } cases[] = {
        {{}, kExitUsage, "usage"},
        {{"pack"}, kExitUsage, "unknown command \"pack\""},
        {{"build", "--image", image}, kExitUsage, "missing --output"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "--core-value", "-1"},
         kExitUsage,
         "bad core value"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "--core-value", "4294967296"},
         kExitUsage,
         "bad core value"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "--mode", "fast"},
         kExitUsage,
         "bad mode"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "..=" + image},
         kExitUsage,
         "would leave the work folder"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "_VIRTUAL.DAT=" + image},
         kExitUsage,
         "two entries are named"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image,
          std::string(256, 'n') + "=" + image},
         kExitUsage,
         "has 256 characters in code page 1252: an entry's name, its folders included, holds at most 255"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", f.Path("missing.exe")},
         kExitProblems,
         "cannot open"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--external", "--mode", "1"},
         kExitUsage,
         "--external writes no trailer"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--frobnicate"}, kExitUsage, "unknown option"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "--level", "9"},
         kExitUsage,
         "--level sets the compression: give --compress"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "--compress=" + image, "--level",
          "0"},
         kExitUsage,
         "--level must be 1 (fastest) to 9"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "--compress=" + image, "--level",
          "10"},
         kExitUsage,
         "--level must be 1 (fastest) to 9"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", image, "--compress=" + image, "--level",
          "best"},
         kExitUsage,
         "bad level"},
        {{"list"}, kExitUsage, "expected one file"},
        {{"list", "a", "b"}, kExitUsage, "expected one file"},
        {{"list", f.Path("missing.exe")}, kExitProblems, "cannot open"},
        {{"extract", image}, kExitUsage, "missing --to"},
    };
    // The expected words are printed with each failure, so a failing case can be told from the
    // others without a trace.
    for (const auto& c : cases) {
        const ToolRun run = Keshpack(c.args);
        EXPECT_EQ(run.code, c.code) << c.words << "\n" << run.err;
        EXPECT_TRUE(Contains(run.err, c.words)) << c.words << "\n" << run.err;
    }
}

// The entry order checked at the end shows that the media folder's entries come after the listed
// operands, even though --media stands before them on the command line.
TEST(Keshpack, BuildWritesTheLauncherThenTheEntriesInOrder) {
    Game g;
    BuildGame(g, {"--mode", "media"});
    const std::vector<uint8_t> exe = g.folder.Read("game.exe");
    pack::Trailer trailer;
    const std::vector<std::string> names = EntryNames(exe, trailer);
    // The launcher's code as it was; its resources name the game.
    ASSERT_GT(trailer.packOffset, 0x400u);
    // The ASSERT above keeps the range 0x200 to 0x400 inside the launcher part, before the pack
    // begins. Only the branding resources may differ from the plain launcher.
    EXPECT_TRUE(std::equal(kLauncher.begin() + 0x200, kLauncher.begin() + 0x400, exe.begin() + 0x200));
    ShownBranding shown;
    ASSERT_TRUE(ReadShownBranding(exe.data(), trailer.packOffset, shown));
    // The output game.exe gives "game" for ProductName and FileDescription and the full file name
    // for OriginalFilename, because BuildGame passes no --detail.
    EXPECT_EQ(shown.strings,
              (std::vector<std::pair<std::string, std::string>>{
                  {"ProductName", "game"}, {"FileDescription", "game"}, {"OriginalFilename", "game.exe"}}));
    // "--mode media" is stored as kModeMediaExport, and the core value 0xC0FFEE as given.
    EXPECT_EQ(trailer.mode, pack::kModeMediaExport);
    EXPECT_EQ(trailer.coreValue, 0xC0FFEEu);
    // _virtual.dat is first, then the operands in command line order, readme.txt and then
    // orvelcore.dll. Folders inside the pack are written with backslashes.
    const std::vector<std::string> expected = {"_virtual.dat", "readme.txt", "orvelcore.dll", "media\\sound\\hit.wav",
                                               "media\\title.png"};
    EXPECT_EQ(names, expected);
}

// BuildGame gives no --mode here, so the game is in mode 0.
TEST(Keshpack, ListExtractVerifyAndDumpAGame) {
    Game g;
    BuildGame(g);
    const ToolRun list = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    // The expected offset is the plain launcher's size, so the test holds that branding this
    // launcher keeps its length. 0xC0FFEE is 12648430 in decimal, and the hex is padded to eight
    // digits.
    EXPECT_TRUE(Contains(list.out, "appended pack at offset " + std::to_string(kLauncher.size()) +
                                       ", mode 0 (run), "
                                       "core value 12648430 (0x00C0FFEE)"))
        << list.out;
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    // Each row gives the entry's size and then its name, with two spaces between them.
    EXPECT_TRUE(Contains(list.out, std::to_string(image.size()) + "  _virtual.dat")) << list.out;
    EXPECT_TRUE(Contains(list.out, "5  media\\sound\\hit.wav")) << list.out;
    EXPECT_TRUE(Contains(list.out, "5 entries")) << list.out;
    // -q: the entries alone; -v: where each entry's data lies in the file.
    const ToolRun quiet = Keshpack({"list", "-q", g.exe});
    EXPECT_EQ(quiet.code, kExitOk);
    // A row puts the size right-aligned in 12 columns, then two spaces and the name. For example,
    // readme.txt of 7 bytes gives eleven spaces, "7", two spaces, the name and a newline.
    const auto row = [](size_t size, const std::string& name) {
        const std::string digits = std::to_string(size);
        return std::string(12 - digits.size(), ' ') + digits + "  " + name + "\n";
    };
    // With -q the output is exactly these rows in pack order, with no heading, no offset line and
    // no count.
    EXPECT_EQ(quiet.out, row(image.size(), "_virtual.dat") + row(7, "readme.txt") +
                             row(test::MakeDll({"?Cls@@YAXXZ"}).size(), "orvelcore.dll") +
                             row(5, "media\\sound\\hit.wav") + row(3, "media\\title.png"));
    const ToolRun verbose = Keshpack({"list", "--verbose", g.exe});
    // An entry is a 4-byte name length, the name, a 4-byte data size and then the data. The pack
    // starts at the launcher's end, so _virtual.dat's data starts 4 + 12 + 4 = 20 bytes into the
    // pack.
    const size_t imageAt = kLauncher.size() + 4 + std::string("_virtual.dat").size() + 4;
    EXPECT_TRUE(Contains(verbose.out, "        size      offset  name\n")) << verbose.out;
    EXPECT_TRUE(Contains(verbose.out, std::to_string(imageAt) + "  _virtual.dat\n")) << verbose.out;
    const std::vector<uint8_t> exeBytes = g.folder.Read("game.exe");
    // The offset printed by -v must be where the image's bytes really lie in the game.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), exeBytes.begin() + static_cast<std::ptrdiff_t>(imageAt)));

    // Entries are written under their stored names, so the core library comes out as
    // orvelcore.dll, not orvelcore.bin. Backslashes in names become folders under --to.
    const ToolRun extract = Keshpack({"extract", g.exe, "--to", g.folder.Path("out")});
    EXPECT_EQ(extract.code, kExitOk) << extract.err;
    EXPECT_EQ(g.folder.Read("out/_virtual.dat"), image);
    EXPECT_EQ(g.folder.Read("out/readme.txt"), Bytes("read me"));
    EXPECT_EQ(g.folder.Read("out/media/sound/hit.wav"), Bytes("wave!"));
    EXPECT_EQ(g.folder.Read("out/orvelcore.dll"), test::MakeDll({"?Cls@@YAXXZ"}));

    // The image calls into OrvelSetupDebug.dll, which BuildGame does not carry. verify prints a
    // note for it and still exits 0.
    const ToolRun verify = Keshpack({"verify", g.exe});
    EXPECT_EQ(verify.code, kExitOk) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "no problems found"));
    // The other library is not carried: said, but not a problem.
    EXPECT_TRUE(Contains(verify.out, "\"OrvelSetupDebug.dll\" is not carried in the pack")) << verify.out;

    // dump reads the image inside the game. It prints the display, the title, each library slot
    // with whether its file is in the pack, the functions called through each slot, and a count of
    // the references of each type.
    const ToolRun dump = Keshpack({"dump", g.exe});
    EXPECT_EQ(dump.code, kExitOk) << dump.err;
    for (const char* words :
         {"display: mode 4, 640 x 480, 32 bits", "title: \"Full program\"", "slot   2  orvelcore.dll  (in the pack)",
          "slot   1  OrvelSetupDebug.dll  (not in the pack)", "slot 300  EXE\n", "1  slot   2  ?Cls@@YAXXZ",
          "type 5 (jump or call target): 3", "type 1 (function address): 2"}) {
        EXPECT_TRUE(Contains(dump.out, words)) << words << "\n" << dump.out;
    }
    // A bare image reads the same.
    const ToolRun bare = Keshpack({"dump", g.folder.Path("out/_virtual.dat")});
    EXPECT_EQ(bare.code, kExitOk);
    EXPECT_TRUE(Contains(bare.out, "title: \"Full program\""));
}

// Every build ends its pack with an integrity record unless told not to;
// list shows it and verify checks it, and names the damage of each form.
TEST(Keshpack, TheIntegrityRecordIsWrittenListedAndChecked) {
    // The decompressor must export both names: a DLL that lacks the block decoder is refused, as
    // KeshpackChecks shows. Every case below uses this one.
    const std::vector<uint8_t> decompressor = test::MakeDll({pack::kCompressorExport, pack::kBlockDecoderExport});
    const struct {
        const char* why;
        std::vector<std::string> options;
        bool recorded;
    } cases[] = {
        {"a plain game", {}, true},
        {"a compressed game", {"--compress=DLL"}, true},
        {"an external pack file", {"--external"}, true},
        {"--no-checksum", {"--no-checksum"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Folder f;
        const std::string dll = f.Write("compress.dll", decompressor);
        const std::string image = f.Write("program.dat", image::test::FullProgram().Write());
        const std::string notes = f.Write("notes.txt", std::vector<uint8_t>(5000, 'n'));
        const std::string out = f.Path("game.out");
        std::vector<std::string> args = {"build", "--image", image, "--output", out, notes, CoreOperand(f)};
        // The external case is told apart only when --external is its sole option.
        const bool external = c.options.size() == 1 && c.options[0] == "--external";
        // An external pack is written alone, so no launcher is given for it. Every other case
        // needs one.
        if (!external) args.insert(args.end(), {"--launcher", f.Write("launcher.exe", kLauncher)});
        for (const std::string& option : c.options)
            args.push_back(option == "--compress=DLL" ? "--compress=" + dll : option);
        ASSERT_EQ(Keshpack(args).code, kExitOk);

        const ToolRun list = Keshpack({"list", out});
        // These two checks together require list to show exactly one of the two lines: a CRC-32C
        // for a recorded pack, "none" for one without a record.
        EXPECT_EQ(c.recorded, Contains(list.out, "integrity record: CRC-32C 0x")) << list.out;
        EXPECT_EQ(!c.recorded, Contains(list.out, "integrity record: none")) << list.out;
        const ToolRun verify = Keshpack({"verify", out});
        EXPECT_EQ(c.recorded, Contains(verify.out, "integrity record: the pack matches it")) << verify.out;
        // An intact record is reported on stdout only; stderr must not mention it at all.
        EXPECT_FALSE(Contains(verify.err, "integrity record")) << verify.err;
        if (!c.recorded) continue;

        // A byte of the notes flipped (inside the stream when compressed).
        std::vector<uint8_t> damaged = f.Read("game.out");
        // Both offsets stay clear of the trailer and the record at the end of the file, so only
        // bytes the record covers change. Flipping a single bit is enough, because a CRC catches
        // any one-bit change.
        const size_t at =
            !c.options.empty() && c.options[0] == "--compress=DLL" ? damaged.size() - 40 : damaged.size() - 2000;
        damaged[at] ^= 0x01;
        f.Write("game.out", damaged);
        const ToolRun broken = Keshpack({"verify", out});
        EXPECT_EQ(broken.code, kExitProblems);
        EXPECT_TRUE(Contains(broken.err, "the pack does not match its integrity record")) << broken.err;
    }
}

// --sealed puts the seal between the pack's terminator and its record: a
// launcher that predates it still reads and checks the record, the seal is
// inside the bytes the record covers, and list and verify say it.
TEST(Keshpack, TheSealIsWrittenBeforeTheRecordAndShown) {
    // Each case builds its own game with the same notes and core library, adding the options of
    // the case.
    const std::vector<uint8_t> decompressor = test::MakeDll({pack::kCompressorExport, pack::kBlockDecoderExport});
    const struct {
        const char* why;
        std::vector<std::string> options;
        bool sealed;
    } cases[] = {
        {"a sealed game", {"--sealed"}, true},
        {"a sealed compressed game", {"--sealed", "--compress=DLL"}, true},
        {"a game that is not sealed", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Folder f;
        const std::string dll = f.Write("compress.dll", decompressor);
        const std::string image = f.Write("program.dat", image::test::FullProgram().Write());
        const std::string notes = f.Write("notes.txt", std::vector<uint8_t>(5000, 'n'));
        const std::string out = f.Path("game.exe");
        const std::string launcher = f.Write("launcher.exe", kLauncher);
        std::vector<std::string> args = {"build", "--image", image, "--output", out, "--launcher", launcher, notes};
        args.push_back(CoreOperand(f));
        for (const std::string& option : c.options)
            args.push_back(option == "--compress=DLL" ? "--compress=" + dll : option);
        const ToolRun build = Keshpack(args);
        ASSERT_EQ(build.code, kExitOk) << build.err;
        // The build's summary line ends with ", sealed" only for a sealed game.
        EXPECT_EQ(c.sealed, Contains(build.out, ", sealed")) << build.out;

        const std::vector<uint8_t> game = f.Read("game.exe");
        // The size check keeps the pointer arithmetic below inside the file.
        ASSERT_GE(game.size(), pack::kTrailerSize + pack::kSealedEndSize);
        // The record ends where the trailer begins, kTrailerSize bytes before the end of the file.
        // When the game is sealed, the seal's end marker lies just before that point.
        const uint8_t* recordEnd = game.data() + game.size() - pack::kTrailerSize;
        EXPECT_EQ(c.sealed, pack::IsSealedEnd(recordEnd - pack::kSealedEndSize));
        pack::IntegrityRecord record;
        // The record is read at the same place whether or not the game is sealed. A launcher that
        // knows nothing of the seal therefore still finds it there.
        ASSERT_TRUE(pack::ReadIntegrityRecord(recordEnd - pack::kIntegrityRecordSize - pack::kTerminatorSize, record))
            << "the record where every launcher reads it";

        const ToolRun list = Keshpack({"list", out});
        EXPECT_EQ(list.code, kExitOk) << list.err;
        EXPECT_TRUE(Contains(list.out, c.sealed ? "sealed: yes" : "sealed: no")) << list.out;
        const ToolRun verify = Keshpack({"verify", out});
        EXPECT_EQ(verify.code, kExitOk) << verify.err;
        EXPECT_TRUE(Contains(verify.out, "integrity record: the pack matches it")) << verify.out;
        EXPECT_TRUE(Contains(verify.out, c.sealed ? "sealed: yes" : "sealed: no")) << verify.out;
        if (!c.sealed) continue;

        // The seal's flag cleared: the record no longer matches.
        std::vector<uint8_t> unsealed = game;
        // This byte lies inside the bytes the record covers. Clearing it makes the CRC differ,
        // which shows that the seal itself is checked by the record.
        unsealed[game.size() - pack::kTrailerSize - pack::kIntegrityRecordSize - pack::kSealedGap] = 0;
        f.Write("game.exe", unsealed);
        const ToolRun broken = Keshpack({"verify", out});
        EXPECT_EQ(broken.code, kExitProblems);
        EXPECT_TRUE(Contains(broken.err, "the pack does not match its integrity record")) << broken.err;
    }
}

// Both refusals are command line errors (exit 2), and nothing is written.
TEST(Keshpack, TheSealNeedsTheRecordAndAGame) {
    Folder f;
    const std::string image = f.Write("program.dat", image::test::FullProgram().Write());
    const std::string launcher = f.Write("launcher.exe", kLauncher);
    const struct {
        std::vector<std::string> options;
        const char* answer;
    } cases[] = {
        {{"--sealed", "--no-checksum", "--launcher", launcher}, "which --no-checksum leaves out"},
        {{"--sealed", "--external"}, "seal the game, not a pack"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"build", "--image", image, "--output", f.Path("game.out")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = Keshpack(args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_TRUE(Contains(run.err, c.answer)) << run.err;
        EXPECT_FALSE(fs::exists(f.Path("game.out")));
    }
}

// A compressed game stores the decompressor as an entry of its own, so the game of five files
// lists six entries, compress.dll at its own size among them.
TEST(Keshpack, CompressedAndExternalPacksList) {
    Game g;
    const std::vector<uint8_t> decompressor = test::MakeDll({pack::kCompressorExport, pack::kBlockDecoderExport});
    const std::string dll = g.folder.Write("compress.dll", decompressor);
    BuildGame(g, {"--compress=" + dll});
    const ToolRun list = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    EXPECT_TRUE(Contains(list.out, "compressed: ")) << list.out;
    EXPECT_TRUE(Contains(list.out, std::to_string(decompressor.size()) + "  compress.dll")) << list.out;
    EXPECT_TRUE(Contains(list.out, "7  readme.txt")) << list.out;
    EXPECT_TRUE(Contains(list.out, "6 entries")) << list.out;
    const ToolRun verify = Keshpack({"verify", g.exe});
    EXPECT_EQ(verify.code, kExitOk) << verify.err;

    // The external pack carries the image, readme.txt and the core library, so three entries. It
    // has no trailer, so ReadTrailer calls it not a pack, yet list still reads it as a pack
    // without a trailer.
    const std::string pck = g.folder.Path("game.pck");
    const ToolRun build = Keshpack({"build", "--external", "--image", g.folder.Path("program.dat"), "--output", pck,
                                    g.folder.Path("readme.txt"), CoreOperand(g.folder)});
    ASSERT_EQ(build.code, kExitOk) << build.err;
    const std::vector<uint8_t> bytes = g.folder.Read("game.pck");
    pack::Trailer trailer;
    EXPECT_EQ(pack::ReadTrailer(bytes.data(), bytes.size(), trailer), pack::Result::NotAPack);
    const ToolRun external = Keshpack({"list", pck});
    EXPECT_EQ(external.code, kExitOk) << external.err;
    EXPECT_TRUE(Contains(external.out, "without trailer")) << external.out;
    EXPECT_TRUE(Contains(external.out, "3 entries")) << external.out;
}

// The launcher reads an external pack as GAME.pck beside GAME.exe: an
// output named GAME.exe gets the launcher (branded as asked) and the pack
// beside it, so that the two never need a copy by hand.
TEST(Keshpack, AnExternalPackNamedExeIsWrittenAsPckBesideItsLauncher) {
    Folder f;
    const std::string launcher = f.Write("launcher.exe", kLauncher);
    const std::string image = f.Write("program.dat", image::test::FullProgram().Write());
    // The launcher and its pack share the stem "Ext"; only the extension differs.
    const std::string exe = f.Path("Ext.exe"), pck = f.Path("Ext.pck");
    const ToolRun build = Keshpack({"build", "--external", "--launcher", launcher, "--image", image, "-o", exe,
                                    "--detail", "ProductName=Outside", CoreOperand(f)});
    ASSERT_EQ(build.code, kExitOk) << build.err;
    // The pack holds only the image and the core library, so two entries; the launcher is written
    // beside it, not into it.
    EXPECT_TRUE(Contains(build.out, pck + ": 2 entries, ")) << build.out;
    EXPECT_TRUE(Contains(build.out, "external pack file beside the launcher " + exe)) << build.out;
    const std::vector<uint8_t> written = f.Read("Ext.exe");
    pack::Trailer trailer;
    EXPECT_EQ(pack::ReadTrailer(written.data(), written.size(), trailer), pack::Result::NotAPack)
        << "the launcher carries no pack";
    const ToolRun shown = Keshpack({"list", exe});
    // The launcher carries no pack, so list on it fails with exit 1.
    EXPECT_EQ(shown.code, kExitProblems);
    EXPECT_TRUE(Contains(shown.err, "no pack")) << shown.err;
    const ToolRun branded = Keshpack({"verify", pck});
    EXPECT_EQ(branded.code, kExitOk) << branded.err;
    const ToolRun list = Keshpack({"list", pck});
    EXPECT_TRUE(Contains(list.out, "pack file without trailer (external pack)")) << list.out;
    EXPECT_TRUE(Contains(list.out, "  orvelcore.dll\n")) << list.out;
    // The branding went into the launcher: it is no longer the plain one.
    EXPECT_NE(written, kLauncher);
    // The branded launcher still starts with the two bytes of a DOS header.
    EXPECT_EQ(written.size() >= 2 && written[0] == 'M' && written[1] == 'Z', true);

    // Each refused command line is a usage error. Nothing may be written under either the .pck or
    // the .exe name.
    const struct {
        std::vector<std::string> extra;
        std::string words;
    } refused[] = {
        {{"-o", f.Path("Ext2.pck"), "--launcher", launcher},
         "--external with an output named GAME.pck writes the pack alone: --launcher, --icon, --detail and "
         "--as-invoker apply to the launcher, which build writes beside the pack when the output is named GAME.exe"},
        {{"-o", f.Path("Ext2.pck"), "--detail", "ProductName=x"}, "--external with an output named GAME.pck"},
        {{"-o", f.Path("Ext2.exe"), "--launcher", launcher, "--mode", "media"},
         "--external writes no trailer: --mode and --core-value do not apply (a game with an external pack runs in "
         "mode 0 with core value 0)"},
        {{"-o", f.Path("Ext2.exe"), "--launcher", launcher, "--core-value", "7"}, "--external writes no trailer"},
    };
    // Each case starts from the same external build with the core library and adds its own output
    // and options.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.words);
        std::vector<std::string> args = {"build", "--external", "--image", image, CoreOperand(f)};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        const ToolRun run = Keshpack(args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_TRUE(Contains(run.err, r.words)) << run.err;
        EXPECT_FALSE(fs::exists(f.Path("Ext2.pck")));
        EXPECT_FALSE(fs::exists(f.Path("Ext2.exe")));
    }
}

// build --compress writes the block stream; a game of the single zlib
// stream (built before, or by another tool) lists, verifies and extracts the
// same. Each is damaged in its own way: verify says so and extract stops.
TEST(Keshpack, BothCompressedFormsListVerifyAndExtract) {
    Game g;
    const std::vector<uint8_t> decompressor = test::MakeDll({pack::kCompressorExport, pack::kBlockDecoderExport});
    const std::string dll = g.folder.Write("compress.dll", decompressor);
    // More than a block of media, so that entries cross block boundaries.
    std::vector<uint8_t> music(3u << 20);
    // The pattern mixes the index with a shifted copy of it, so the data is not a single repeated
    // byte.
    for (size_t i = 0; i < music.size(); ++i) music[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    g.folder.Write("media/music.raw", music);
    BuildGame(g, {"--compress=" + dll, "--no-checksum"});
    const std::vector<uint8_t> blocks = g.folder.Read("game.exe");

    // The same entries as one zlib stream behind the same decompressor.
    pack::Trailer trailer;
    ASSERT_EQ(pack::ReadTrailer(blocks.data(), blocks.size(), trailer), pack::Result::Ok);
    // The pack bytes run from packOffset up to the 16-byte trailer.
    const std::vector<uint8_t> packBytes(blocks.begin() + trailer.packOffset, blocks.end() - pack::kTrailerSize);
    // The first entry of a compressed pack is the decompressor: a 4-byte name length, the 12 bytes
    // of "compress.dll", a 4-byte size and the DLL's bytes. The compressed stream starts right
    // after them, which the magic checked next confirms.
    const size_t streamBegin = 4 + 12 + 4 + decompressor.size();
    ASSERT_EQ(LoadU32(packBytes.data() + streamBegin), pack::kBlockStreamMagic);
    std::vector<uint8_t> expanded;
    // The whole block stream is expanded and then compressed again as one zlib stream. It goes
    // behind the same compress.dll entry and into the same launcher, with the same mode and core
    // value, so both games hold the same entries.
    ASSERT_TRUE(pack::ExpandBlockStream(packBytes.data() + streamBegin, packBytes.size() - streamBegin, expanded));
    const std::vector<uint8_t> zlibStream = pack::CompressStream(expanded);
    std::vector<uint8_t> zlibPack(packBytes.begin(), packBytes.begin() + streamBegin);
    zlibPack.insert(zlibPack.end(), zlibStream.begin(), zlibStream.end());
    const std::vector<uint8_t> zlibGame =
        pack::AppendPack(std::vector<uint8_t>(blocks.begin(), blocks.begin() + trailer.packOffset), zlibPack,
                         trailer.mode, trailer.coreValue);
    const std::string zlibPath = g.folder.Write("zlib.exe", zlibGame);

    const struct {
        const char* why;
        std::string path;
        const char* form;
        const char* out;
    } forms[] = {{"block stream", g.exe, "bytes of block stream expand to", "out-blocks"},
                 {"zlib stream", zlibPath, "bytes of zlib stream expand to", "out-zlib"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.why);
        const ToolRun list = Keshpack({"list", form.path});
        EXPECT_EQ(list.code, kExitOk) << list.err;
        EXPECT_TRUE(Contains(list.out, form.form)) << list.out;
        EXPECT_TRUE(Contains(list.out, std::to_string(music.size()) + "  media\\music.raw")) << list.out;
        const ToolRun verify = Keshpack({"verify", form.path});
        EXPECT_EQ(verify.code, kExitOk) << verify.err;
        const ToolRun extract = Keshpack({"extract", form.path, "--to", g.folder.Path(form.out)});
        EXPECT_EQ(extract.code, kExitOk) << extract.err;
        EXPECT_TRUE(g.folder.Read(std::string(form.out) + "/media/music.raw") == music);
        EXPECT_TRUE(g.folder.Read(std::string(form.out) + "/readme.txt") == Bytes("read me"));
    }

    // The block stream damaged: a block whose type is the reserved one, and
    // an index that sends the last block past the stream.
    std::vector<uint8_t> badBlock = blocks;
    // streamAt is the stream's offset in the whole file. The stream's 4-byte word at offset 12 is
    // read as the block count, and the index of count 4-byte words follows the header.
    const size_t streamAt = trailer.packOffset + streamBegin;
    const uint32_t count = LoadU32(blocks.data() + streamAt + 12);
    // At least four blocks are needed, so that the first block and the last index word are
    // separate parts of the stream.
    ASSERT_GE(count, 4u);
    // The first block's bytes begin right after the header and the index of count words.
    badBlock[streamAt + pack::kBlockStreamHeaderSize + 4 * count] ^= 0x02;  // the first block's type bits
    std::vector<uint8_t> pastEnd = blocks;
    StoreU32(pastEnd.data() + streamAt + pack::kBlockStreamHeaderSize + 4 * (count - 1), 0x7FFFFFFF);
    std::vector<uint8_t> badZlib = zlibGame;
    // The bit flipped lies in the middle of the zlib stream, away from its start and its end.
    badZlib[trailer.packOffset + streamBegin + zlibStream.size() / 2] ^= 0x10;
    // All three damaged games must give the same words from verify, whatever the form of the
    // damage, and extract must not succeed on any of them.
    for (const auto& [name, bytes] : {std::pair<const char*, const std::vector<uint8_t>*>{"bad-block.exe", &badBlock},
                                      {"past-end.exe", &pastEnd},
                                      {"bad-zlib.exe", &badZlib}}) {
        SCOPED_TRACE(name);
        const std::string path = g.folder.Write(name, *bytes);
        const ToolRun verify = Keshpack({"verify", path});
        EXPECT_EQ(verify.code, kExitProblems);
        EXPECT_TRUE(Contains(verify.err, "the compressed part after \"compress.dll\" is damaged or cut short"))
            << verify.err;
        const ToolRun extract = Keshpack({"extract", path, "--to", g.folder.Path(std::string("x-") + name)});
        EXPECT_NE(extract.code, kExitOk);
    }
}

// verify names the exact fault of each damaged image, and fails.
TEST(Keshpack, VerifyNamesEachImageFault) {
    Folder f;
    const std::string launcher = f.Write("launcher.exe", kLauncher);
    // n gives each damaged image its own pair of file names. It is increased on its second use, so
    // the .dat and the .exe of one image share the same number.
    int n = 0;
    for (const auto& d : image::test::DamagedImages()) {
        SCOPED_TRACE(d.why);
        const std::string image = f.Write("damaged" + std::to_string(n) + ".dat", d.bytes);
        const std::string exe = f.Path("damaged" + std::to_string(n++) + ".exe");
        // build refuses the image by the same check; the game as it would have come out is made by hand.
        const ToolRun build = Keshpack({"build", "--launcher", launcher, "--image", image, "--output", exe});
        EXPECT_EQ(build.code, kExitUsage);
        EXPECT_TRUE(Contains(build.err, "refused: --image \"" + image + "\": program image: " + d.words)) << build.err;
        EXPECT_FALSE(fs::exists(exe));
        // Write takes a name inside the folder, so only the file name of exe is passed. The game
        // holds the damaged image alone, in mode 0 with core value 0.
        f.Write(fs::u8path(exe).filename().u8string(),
                pack::AppendPack(kLauncher, pack::WriteEntries({{"_virtual.dat", d.bytes}}), 0, 0));
        // The same words are expected whether verify reads the game or the bare image. The
        // launcher's refusal is noted only for images that parse.
        for (const std::string& file : {exe, image}) {
            const ToolRun verify = Keshpack({"verify", file});
            EXPECT_EQ(verify.code, kExitProblems);
            EXPECT_TRUE(Contains(verify.err, "problem: program image: " + d.words)) << verify.err;
            if (!d.parseFails) {
                EXPECT_TRUE(Contains(verify.err, "(the launcher refuses this image)")) << verify.err;
            }
        }
    }
}

// Every line of the text starts with one of the prefixes.
bool EveryLineStartsWithOneOf(const std::string& text, const std::vector<std::string>& prefixes) {
    // rfind(prefix, 0) == 0 tests whether the line starts with the prefix. Empty text passes,
    // while an empty line fails unless one of the prefixes is empty.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        bool prefixed = false;
        for (const std::string& prefix : prefixes) prefixed = prefixed || line.rfind(prefix, 0) == 0;
        if (!prefixed) return false;
    }
    return true;
}

// Only newline characters are counted, so a last line without a newline does not count.
size_t LinesIn(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Keshpack, VerifyTakesSeveralFilesAndReportsEachUnderItsName) {
    Game g;
    BuildGame(g);
    Folder& f = g.folder;
    const std::string good = f.Write("good.dat", image::test::FullProgram().Write());
    const auto damaged = image::test::DamagedImages();
    // The last damaged image is used; its words, and whether it parses, come from DamagedImages.
    const std::string bad = f.Write("bad.dat", damaged.back().bytes);
    // Every line of stdout and stderr must start with one of these four names followed by ": ",
    // whichever file the line is about.
    const std::vector<std::string> names = {g.exe + ": ", good + ": ", f.Path("missing.exe") + ": ", bad + ": "};
    // The missing file must not stop the check of the files after it; one failure makes the exit
    // code 1.
    const ToolRun run = Keshpack({"verify", g.exe, good, f.Path("missing.exe"), bad});
    EXPECT_EQ(run.code, kExitProblems);
    EXPECT_TRUE(Contains(run.out, good + ": no problems found")) << run.out;
    EXPECT_TRUE(Contains(run.out, g.exe + ": no problems found")) << run.out;
    EXPECT_TRUE(Contains(run.err, f.Path("missing.exe") + ": cannot open")) << run.err;
    // The count "1 problem" is singular, and it comes before the problem itself.
    EXPECT_TRUE(Contains(run.err, bad + ": 1 problem\n" + bad + ": problem: program image: " + damaged.back().words))
        << run.err;
    // The game's own lines: its icon, details, signature and code page.
    for (const char* line : {"icon: none\n", "signature: not signed\n", "names read in code page 1252\n",
                             "note: \"OrvelSetupDebug.dll\" is not carried"}) {
        EXPECT_TRUE(Contains(run.out, g.exe + ": " + line)) << line << "\n" << run.out;
    }
    EXPECT_TRUE(EveryLineStartsWithOneOf(run.out, names)) << run.out;
    EXPECT_TRUE(EveryLineStartsWithOneOf(run.err, names)) << run.err;

    // One file: its lines as they always were.
    const ToolRun one = Keshpack({"verify", g.exe});
    // With one file, detail lines carry no name prefix, so "icon: none" starts right after a
    // newline. The summary line still carries the name.
    EXPECT_TRUE(Contains(one.out, "\nicon: none\n")) << one.out;
    EXPECT_TRUE(Contains(one.out, g.exe + ": no problems found\n")) << one.out;

    // -q: the problems alone, each under its file's name.
    const ToolRun quiet = Keshpack({"verify", "-q", g.exe, good, bad});
    // With -q, stdout stays empty. The problem line ends with the launcher's refusal in
    // parentheses, so this damaged image is one that parses.
    EXPECT_EQ(quiet.code, kExitProblems);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err,
              bad + ": problem: program image: " + damaged.back().words + " (the launcher refuses this image)\n");
    const ToolRun quietOne = Keshpack({"verify", "--quiet", g.exe});
    // With -q, a file with no problems prints nothing at all and exits 0.
    EXPECT_EQ(quietOne.code, kExitOk);
    EXPECT_EQ(quietOne.out + quietOne.err, "");

    // -v: also what was read and checked.
    const ToolRun verbose = Keshpack({"verify", "-v", g.exe});
    EXPECT_EQ(verbose.code, kExitOk) << verbose.err;
    // The pack line uses the plain launcher's size as its offset, as list does above. 12648430 is
    // the core value 0xC0FFEE.
    for (const std::string& line :
         {std::string("pack: appended at offset ") + std::to_string(kLauncher.size()) +
              ", mode 0 (run), core value 12648430, 5 entries\n",
          std::string("program image: "), std::string(" bytes of code, 3 libraries, 2 functions, "),
          std::string("exports: \"orvelcore.dll\" exports the 1 function the program calls in it\n")}) {
        EXPECT_TRUE(Contains(verbose.out, line)) << line << "\n" << verbose.out;
    }
    // -v adds exactly three lines to the default output and leaves stderr unchanged.
    EXPECT_EQ(LinesIn(verbose.out), LinesIn(one.out) + 3) << verbose.out;
    EXPECT_EQ(verbose.err, one.err);

    // Naming one file twice checks it twice and is not an error; naming none is a usage error.
    EXPECT_EQ(Keshpack({"verify", good, good}).code, kExitOk);
    EXPECT_EQ(Keshpack({"verify"}).code, kExitUsage);
}

TEST(Keshpack, VerifyReportsEveryFaultOfOneImage) {
    // Four separate faults go into one image, each in another field. verify must report all four
    // and not stop at the first.
    image::ExeImage image = image::test::FullProgram().Build();
    image.references[0].offset = 100000;
    image.references[1].type = 9;
    // Slot 1 is the slot dump lists for OrvelSetupDebug.dll.
    image.libraries[2].slot = 1;
    image.dataSpaceSize = 7;
    Folder f;
    const std::string path = f.Write("many.dat", image::WriteImage(image));
    const ToolRun verify = Keshpack({"verify", path});
    EXPECT_EQ(verify.code, kExitProblems);
    EXPECT_TRUE(Contains(verify.err, "4 problems")) << verify.err;
    for (const char* words :
         {"reference 0 (type", "reference 1 (type 9,", "library 2 \"EXE\" uses slot 1", "data space size is 7 bytes"}) {
        EXPECT_TRUE(Contains(verify.err, words)) << words << "\n" << verify.err;
    }
}

// Carrying OrvelSetupDebug.dll makes verify look up, in that DLL, each function the image calls
// through its slot.
TEST(Keshpack, VerifyChecksFunctionsAgainstCarriedLibraries) {
    const struct {
        const char* why;
        std::vector<uint8_t> setup;
        int code;
        const char* words;
    } cases[] = {
        {"export present", test::MakeDll({"?Other@@YAXXZ", "?Print@@YAXPAD@Z"}), kExitOk, "no problems found"},
        {"export missing", test::MakeDll({"?Other@@YAXXZ"}), kExitProblems,
         "function 0 \"?Print@@YAXPAD@Z\" is not exported by \"OrvelSetupDebug.dll\" (slot 1)"},
        {"no export table", test::MakeDll({}), kExitProblems, "is not exported by \"OrvelSetupDebug.dll\""},
        {"not a DLL", Bytes("just text"), kExitProblems,
         "library \"OrvelSetupDebug.dll\" in the pack is not a readable DLL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Game g;
        const std::string plugin = g.folder.Write("plugin.bin", c.setup);
        // The library is added under the name the image uses, whatever the file on disk is called.
        BuildGame(g, {"OrvelSetupDebug.dll=" + plugin});
        const ToolRun verify = Keshpack({"verify", g.exe});
        EXPECT_EQ(verify.code, c.code) << verify.err;
        // The words are searched in stdout and stderr together, since a good case reports on
        // stdout and a bad one on stderr.
        EXPECT_TRUE(Contains(verify.out + verify.err, c.words)) << verify.out << verify.err;
    }
}

TEST(Keshpack, VerifyNamesPackFaults) {
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    const pack::FileEntry dat{"_virtual.dat", image};
    const pack::FileEntry other{"readme.txt", Bytes("x")};
    // Every game here starts from the plain launcher, in mode 0 with core value 0.
    auto appended = [](const std::vector<uint8_t>& packBytes) { return pack::AppendPack(kLauncher, packBytes, 0, 0); };
    std::vector<uint8_t> badOffset = appended(pack::WriteEntries({dat}));
    // The trailer's last four bytes are set to the file's length, which the case below names the
    // pack offset; an offset there points past the trailer's start.
    StoreU32(badOffset.data() + badOffset.size() - 4, static_cast<uint32_t>(badOffset.size()));
    std::vector<uint8_t> gap = pack::WriteEntries({dat});
    // Three bytes appended after the terminator sit between it and the trailer AppendPack adds.
    gap.insert(gap.end(), {1, 2, 3});
    std::vector<uint8_t> cut = pack::WriteEntries({dat, other});
    // WriteEntries ends with a 4-byte terminator, as the 6 GiB game below shows. readme.txt's
    // entry is 4 + 10 + 4 + 1 = 19 bytes, so dropping 6 bytes removes the terminator, the one data
    // byte and the last byte of the size field.
    cut.resize(cut.size() - 6);
    const struct {
        const char* why;
        std::vector<uint8_t> exe;
        const char* words;
        bool structural = true;  // list reports it too
    } cases[] = {
        {"no program", appended(pack::WriteEntries({other})), "the pack has no \"_virtual.dat\"", false},
        {"program not first", appended(pack::WriteEntries({other, dat})), "\"_virtual.dat\" is not the first entry",
         false},
        {"same name twice", appended(pack::WriteEntries({dat, other, {"README.TXT", {}}})),
         "entry 2 \"README.TXT\" has the same name as an earlier entry"},
        {"name leaving the folder", appended(pack::WriteEntries({dat, {"..\\evil.dll", {}}})),
         "entry 1 \"..\\evil.dll\" has a name that leaves the work folder"},
        {"pack offset past the trailer", badOffset, "lies past the start of the trailer"},
        {"bytes between terminator and trailer", appended(gap), "holds 3 bytes between its terminator and the trailer"},
        {"entry cut short", appended(cut), "is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Folder f;
        const std::string exe = f.Write("game.exe", c.exe);
        const ToolRun verify = Keshpack({"verify", exe});
        EXPECT_EQ(verify.code, kExitProblems);
        EXPECT_TRUE(Contains(verify.err, c.words)) << verify.err;
        const ToolRun list = Keshpack({"list", exe});
        // Only a missing or misplaced _virtual.dat lets list succeed; every other fault makes list
        // fail too.
        EXPECT_EQ(list.code, c.structural ? kExitProblems : kExitOk);
    }
}

TEST(Keshpack, ExtractSkipsNamesThatLeaveTheFolder) {
    Folder f;
    const std::vector<uint8_t> exe = pack::AppendPack(
        kLauncher,
        pack::WriteEntries({{"_virtual.dat", Bytes("i")}, {"..\\up.txt", Bytes("u")}, {"ok.txt", Bytes("k")}}), 0, 0);
    const std::string path = f.Write("game.exe", exe);
    // Extracting to out/inner puts the place a "..\" name would reach at out, which the last check
    // looks at.
    const ToolRun run = Keshpack({"extract", path, "--to", f.Path("out/inner")});
    // The skipped entry makes the exit code 1, while the entries after it are still written.
    EXPECT_EQ(run.code, kExitProblems);
    EXPECT_TRUE(Contains(run.err, "\"..\\up.txt\" not written")) << run.err;
    EXPECT_EQ(f.Read("out/inner/ok.txt"), Bytes("k"));
    EXPECT_FALSE(fs::exists(f.Path("out/up.txt")));
}

// The name checked is the name written: in EBCDIC (code page 500) the bytes
// "KK" and 0xE0, harmless as they are stored, read as "..\".
TEST(Keshpack, ExtractChecksTheNameAsItIsReadInTheCodePage) {
    if (!IsCodePageKnown(500)) GTEST_SKIP() << "this system cannot convert code page 500";
    Folder f;
    const std::string up = "KK\xE0\xA4\x97";    // "..\up" in code page 500
    // The comments give what the bytes read as in code page 500.
    const std::string device = "\xC3\xD6\xD5";  // "CON"
    const std::string plain = "\x96\x92";       // "ok"
    const std::vector<uint8_t> exe = pack::AppendPack(
        kLauncher, pack::WriteEntries({{up, Bytes("u")}, {device, Bytes("d")}, {plain, Bytes("k")}}), 0, 0);
    const std::string path = f.Write("game.exe", exe);
    // --codepage 500 makes extract read the names in that code page before it checks them.
    const ToolRun run = Keshpack({"extract", path, "--to", f.Path("out/inner"), "--codepage", "500"});
    EXPECT_EQ(run.code, kExitProblems);
    EXPECT_TRUE(Contains(run.err, "\"..\\up\" not written: its name leaves the folder when read in code page 500"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "\"CON\" not written: its name is a Windows device when read in code page 500"))
        << run.err;
    // Neither refused name is written; only the plain name comes out, under out/inner.
    EXPECT_FALSE(fs::exists(f.Path("out/up")));
    EXPECT_EQ(f.Read("out/inner/ok"), Bytes("k"));
}

// Every output write goes through one loop: a write that puts nothing, which
// would otherwise be tried again for ever, is a failure.
TEST(KeshpackFiles, AWriteThatPutsNothingEndsTheLoop) {
    const std::vector<uint8_t> data(10, 'x');
    struct Case {
        const char* why;
        // A positive answer is bytes put, a negative one a failure and 0 nothing put.
        std::vector<long long> answers;  // what each call of writeSome returns, in turn
        WriteOutcome outcome;
        size_t calls;
    };
    // In "nothing put", the first call puts 4 bytes and the second puts 0, so WriteAll stops after
    // 2 calls with NothingWritten and never asks for the last 6 bytes.
    const Case cases[] = {
        {"whole at once", {10}, WriteOutcome::Done, 1},
        {"in pieces", {3, 3, 4}, WriteOutcome::Done, 3},
        {"a failure", {3, -1}, WriteOutcome::Failed, 2},
        {"nothing put, no error", {4, 0, 6}, WriteOutcome::NothingWritten, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        size_t calls = 0, put = 0;
        // Each call must be given the rest of the data: it starts where the bytes put so far end,
        // and its length is what is left.
        const WriteOutcome outcome = WriteAll(data.data(), data.size(), [&](const uint8_t* piece, size_t n) {
            EXPECT_EQ(piece, data.data() + put);
            EXPECT_EQ(n, data.size() - put);
            // Calls past the end of the answer list get 0, so a loop that ran on would end as
            // NothingWritten and fail on the count of calls.
            const long long answer = calls < c.answers.size() ? c.answers[calls] : 0;
            ++calls;
            if (answer > 0) put += static_cast<size_t>(answer);
            return answer;
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(calls, c.calls);
    }
}

// ---------------------------------------------------------------- names in the players' code page

std::string Stored(const std::vector<uint8_t>& exe, size_t index) {
    pack::Trailer trailer;
    const std::vector<std::string> names = EntryNames(exe, trailer);
    return index < names.size() ? names[index] : "";
}

// A launcher opens its files with the ANSI interfaces: the names must be
// stored in the players' code page, and read back with it.
TEST(KeshpackNames, RoundTripInCodePage1252) {
    Game g;
    const std::string launcher = g.folder.Write("launcher.exe", kLauncher);
    const std::string image = g.folder.Write("program.dat", image::test::FullProgram().Write());
    // Non-ASCII names are written as UTF-8 here and must be converted to code page 1252 when
    // stored.
    const std::string png = g.folder.Write("café.png", Bytes("png"));
    g.folder.Write("media/Ärger/ß.wav", Bytes("wave"));
    g.exe = g.folder.Path("game.exe");
    const ToolRun build = Keshpack({"build", "--launcher", launcher, "--image", image, "--output", g.exe, "--media",
                                    g.folder.Path("media"), png, CoreOperand(g.folder)});
    ASSERT_EQ(build.code, kExitOk) << build.err;
    const std::vector<uint8_t> exe = g.folder.Read("game.exe");
    // Index 1 is café.png, since it follows _virtual.dat; index 3 is the media file, after
    // orvelcore.dll. The expected bytes are the names in code page 1252.
    EXPECT_EQ(Stored(exe, 1), "caf\xE9.png");
    EXPECT_EQ(Stored(exe, 3), "media\\\xC4rger\\\xDF.wav");

    const ToolRun list = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    // list converts the stored names back to UTF-8 for printing; the sizes are 3 and 4 bytes.
    EXPECT_TRUE(Contains(list.out, "3  café.png\n")) << list.out;
    EXPECT_TRUE(Contains(list.out, "4  media\\Ärger\\ß.wav\n")) << list.out;

    const ToolRun extract = Keshpack({"extract", g.exe, "--to", g.folder.Path("out")});
    EXPECT_EQ(extract.code, kExitOk) << extract.err;
    // extract converts each name back and creates the file and folder under their UTF-8 names.
    EXPECT_EQ(g.folder.Read("out/café.png"), Bytes("png"));
    EXPECT_EQ(g.folder.Read("out/media/Ärger/ß.wav"), Bytes("wave"));
}

TEST(KeshpackNames, ANameTheCodePageCannotHoldIsRefusedNamingTheFile) {
    Game g;
    const std::string launcher = g.folder.Write("launcher.exe", kLauncher);
    const std::string image = g.folder.Write("program.dat", image::test::FullProgram().Write());
    const std::string chinese = g.folder.Write("游戏.txt", Bytes("text"));
    const std::string out = g.folder.Path("game.exe");
    const std::vector<std::string> args = {"build", "--launcher",         launcher, "--image", image, "--output", out,
                                           chinese, CoreOperand(g.folder)};
    const ToolRun refused = Keshpack(args);
    EXPECT_EQ(refused.code, kExitUsage);
    // The message gives the name as stored and the file it comes from, and it points to
    // --codepage. Nothing is written.
    EXPECT_TRUE(Contains(refused.err, "\"游戏.txt\" (from \"" + chinese + "\") cannot be written in code page 1252"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--codepage")) << refused.err;
    EXPECT_FALSE(fs::exists(out));

    // The players' code page holds it: stored in GBK, read back with it.
    std::vector<std::string> chineseCodePage = args;
    // Code page 936 can hold the name, so the same command line with it builds.
    chineseCodePage.insert(chineseCodePage.end(), {"--codepage", "936"});
    const ToolRun build = Keshpack(chineseCodePage);
    ASSERT_EQ(build.code, kExitOk) << build.err;
    EXPECT_EQ(Stored(g.folder.Read("game.exe"), 1), "\xD3\xCE\xCF\xB7.txt");
    const ToolRun list = Keshpack({"list", out, "--codepage", "936"});
    EXPECT_TRUE(Contains(list.out, "4  游戏.txt\n")) << list.out;
    // Read with the wrong code page, the name is still printed safely.
    const ToolRun wrong = Keshpack({"list", out});
    EXPECT_TRUE(Contains(wrong.out, "4  ÓÎÏ·.txt\n")) << wrong.out;

    const struct {
        const char* codePage;
        const char* words;
    } bad[] = {{"7", "code page 7 is not known"}, {"cp1252", "bad code page"}};
    for (const auto& c : bad) {
        const ToolRun run = Keshpack({"list", out, "--codepage", c.codePage});
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_TRUE(Contains(run.err, c.words)) << run.err;
    }
}

// In a double-byte code page the second byte of a character can be a
// backslash or an ASCII capital: the launcher would cut the name there, or
// lower-case that byte into another character. Such names are refused.
TEST(KeshpackNames, DoubleByteNamesTheLauncherWouldChangeAreRefused) {
    const struct {
        const char* name;
        bool accepted;
        const char* why;
    } cases[] = {
        {"あ.txt", true, "second byte 0xA0"},
        {"ソ.txt", false, "second byte is a backslash"},
        {"ア.txt", false, "second byte is an ASCII capital"},
    };
    // Each case builds in code page 932 with one name whose stored form is checked for the bytes
    // the launcher would change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Folder f;
        const std::string file = f.Write(c.name, Bytes("x"));
        const ToolRun run = Keshpack({"build", "--launcher", f.Write("launcher.exe", kLauncher), "--image",
                                      f.Write("p.dat", image::test::FullProgram().Write()), "--output", f.Path("g.exe"),
                                      "--codepage", "932", file, CoreOperand(f)});
        EXPECT_EQ(run.code, c.accepted ? kExitOk : kExitUsage) << run.err;
        // The refusal names the code page; an accepted name gives no such message.
        EXPECT_EQ(Contains(run.err, "cannot be written in code page 932"), !c.accepted) << run.err;
    }
}

// ---------------------------------------------------------------- checks that catch broken games

std::vector<uint8_t> WithU16(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    // The bytes are taken by value, so the DLL passed in is left as it was and each case gets its
    // own changed copy.
    test::Put16(bytes, at, value);
    return bytes;
}

// Every refusal of build: exit 2, nothing written, a message that says what
// to do; and the same game made without the checks, which verify reports.
TEST(KeshpackChecks, BuildRefusesAndVerifyReportsGamesThatCannotRun) {
    Folder f;
    // The same image is used for every case. game is a finished game, given to one case as its
    // launcher.
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    const std::string imagePath = f.Write("program.dat", image);
    const std::vector<uint8_t> goodDll = test::MakeDll({pack::kCompressorExport, pack::kBlockDecoderExport});
    const std::vector<uint8_t> game = pack::AppendPack(kLauncher, pack::WriteEntries({{"_virtual.dat", image}}), 0, 0);
    const pack::FileEntry dat{"_virtual.dat", image};
    const struct {
        const char* why;
        std::vector<std::string> options;  // added to a build that is otherwise sound
        std::vector<uint8_t> launcher;
        std::string buildWords;
        // An empty madeAnyway means no game is made by hand and verify is not run for the case.
        std::vector<uint8_t> madeAnyway;  // the game as it would come out
        const char* verifyWords;
    } cases[] = {
        {"decompressor of random bytes",
         {"--compress=" + f.Write("random.dll", Bytes("\x01\x02 random"))},
         kLauncher,
         "is not a Windows DLL: give the compress.dll of the kit, which lies beside keshpack",
         pack::AppendPack(kLauncher, pack::WriteCompressedEntries(Bytes("\x01\x02 random"), {dat}), 0, 0),
         "\"compress.dll\" in the pack is not a 32-bit DLL that exports \"decompress_block\""},
        {"decompressor that is a program",
         {"--compress=" + f.Write("prog.dll", WithU16(goodDll, 0x80 + 22, 0x0102))},
         kLauncher,
         "is a program, not a DLL",
         pack::AppendPack(kLauncher, pack::WriteCompressedEntries(WithU16(goodDll, 0x80 + 22, 0x0102), {dat}), 0, 0),
         "\"compress.dll\" in the pack is not a 32-bit DLL"},
        {"64-bit decompressor",
         {"--compress=" + f.Write("x64.dll", WithU16(goodDll, 0x80 + 4, 0x8664))},
         kLauncher,
         "is not a 32-bit x86 library",
         pack::AppendPack(kLauncher, pack::WriteCompressedEntries(WithU16(goodDll, 0x80 + 4, 0x8664), {dat}), 0, 0),
         "\"compress.dll\" in the pack is not a 32-bit DLL"},
        {"decompressor without the export",
         {"--compress=" + f.Write("other.dll", test::MakeDll({"inflate"}))},
         kLauncher,
         "does not export \"decompress_block\"",
         pack::AppendPack(kLauncher, pack::WriteCompressedEntries(test::MakeDll({"inflate"}), {dat}), 0, 0),
         "\"compress.dll\" in the pack is not a 32-bit DLL"},
        {"decompressor that cannot expand the block stream",
         {"--compress=" + f.Write("zlibonly.dll", test::MakeDll({pack::kCompressorExport}))},
         kLauncher,
         "does not export \"decompress_into\", with which the launcher expands the compressed blocks",
         pack::AppendPack(kLauncher, pack::WriteBlockCompressedEntries(test::MakeDll({pack::kCompressorExport}), {dat}),
                          0, 0),
         "\"compress.dll\" in the pack is not a 32-bit DLL that exports \"decompress_block\" and \"decompress_into\""},
        {"media export of a compressed pack",
         {"--compress=" + f.Write("good.dll", goodDll), "--mode", "media"},
         kLauncher,
         "--mode media with --compress makes a game that can only show \"Cannot Install Compressed Files\"",
         pack::AppendPack(kLauncher, pack::WriteCompressedEntries(goodDll, {dat}), pack::kModeMediaExport, 0),
         "compressed and its mode is media export"},
        {"launcher that is a game already",
         {},
         game,
         "already carries a pack (it is a game): build from the plain launcher.exe of the kit",
         pack::AppendPack(game, pack::WriteEntries({dat}), 0, 0),
         "the launcher part already carries a pack"},
        {"device name",
         {"nul.txt=" + imagePath},
         kLauncher,
         "\"nul.txt\" (from \"" + imagePath + "\") is a Windows device name",
         {},
         ""},
        {"device name in a folder",
         {"media\\lpt1\\a.wav=" + imagePath},
         kLauncher,
         "is a Windows device name",
         pack::AppendPack(kLauncher, pack::WriteEntries({dat, {"media\\LPT1\\a.wav", {}}}), 0, 0),
         "entry 1 \"media\\LPT1\\a.wav\" names a Windows device"},
    };
    // The launcher file is written again for each case, since one case gives a game in its place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string launcher = f.Write("launcher.exe", c.launcher);
        const std::string out = f.Path("refused.exe");
        std::vector<std::string> args = {"build",   "--launcher", launcher, "--image",
                                         imagePath, "--output",   out,      CoreOperand(f)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun build = Keshpack(args);
        EXPECT_EQ(build.code, kExitUsage);
        // Each refusal starts with "keshpack: refused: " and ends saying nothing was written; the
        // file must not exist.
        EXPECT_TRUE(Contains(build.err, std::string("keshpack: refused: ") + "")) << build.err;
        EXPECT_TRUE(Contains(build.err, c.buildWords)) << build.err;
        EXPECT_TRUE(Contains(build.err, "nothing was written")) << build.err;
        EXPECT_FALSE(fs::exists(out));
        // For a game no build can make, only the refusal is checked.
        if (c.madeAnyway.empty()) continue;
        const std::string made = f.Write("made.exe", c.madeAnyway);
        const ToolRun verify = Keshpack({"verify", made});
        EXPECT_EQ(verify.code, kExitProblems) << verify.out;
        EXPECT_TRUE(Contains(verify.err, std::string("problem: ") + "")) << verify.err;
        EXPECT_TRUE(Contains(verify.err, c.verifyWords)) << verify.err;
    }
}

// The launcher writes below a folder such as C:\Users\<name>\AppData\Local\Temp\keshdataNN
// (60 characters with its backslash and a 20-character user name); a path
// past 259 characters fails.
TEST(KeshpackChecks, NamesTooLongForATypicalTempFolderAreWarnedAtTheLimit) {
    const struct {
        size_t length;
        bool warned;
    } cases[] = {{198, false}, {199, false}, {200, true}, {255, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Game g;
        // "media\" is 6 characters, so the whole name, folder included, is the length of the case.
        const std::string name = "media\\" + std::string(c.length - 6, 'n');
        // The extra operand becomes entry 3, after _virtual.dat, readme.txt and orvelcore.dll and
        // before the media files.
        BuildGame(g, {name + "=" + g.folder.Write("x.bin", Bytes("x"))});
        const ToolRun verify = Keshpack({"verify", g.exe});
        // The warning does not make verify or list fail.
        EXPECT_EQ(verify.code, kExitOk) << verify.err;
        const ToolRun list = Keshpack({"list", g.exe});
        EXPECT_EQ(list.code, kExitOk);
        for (const std::string& err : {verify.err, list.err}) {
            EXPECT_EQ(Contains(err, "warning: entry 3 \"media\\nnn"), c.warned) << err;
            EXPECT_EQ(Contains(err, "its path passes 259 characters"), c.warned) << err;
        }
    }
    Game g;
    const std::string launcher = g.folder.Write("launcher.exe", kLauncher);
    // build warns at the limit too, and still writes the game.
    const ToolRun build = Keshpack(
        {"build", "--launcher", launcher, "--image", g.folder.Write("p.dat", image::test::FullProgram().Write()),
         "--output", g.folder.Path("g.exe"), std::string(200, 'l') + "=" + launcher, CoreOperand(g.folder)});
    EXPECT_EQ(build.code, kExitOk) << build.err;
    EXPECT_TRUE(Contains(build.err, "warning: the name \"lll")) << build.err;
    EXPECT_TRUE(Contains(build.err,
                         "has 200 characters: below a player's temp folder such as "
                         "C:\\Users\\abcdefghijklmnopqrst\\AppData\\Local\\Temp\\keshdata99\\"))
        << build.err;
}

// Files of 4 GiB and more, made sparse: nothing is read but headers, so the
// checks cost no disk and no time.
TEST(KeshpackChecks, GamesLargerThanTheLauncherCanRunAreRefusedAndReported) {
    Folder f;
    const std::string launcher = f.Write("launcher.exe", kLauncher);
    const std::string image = f.Write("p.dat", image::test::FullProgram().Write());
    const std::string huge = f.Write("huge.bin", {});
    const std::string big = f.Write("big.bin", {});
    // huge is 2^32 bytes, one more than an entry may hold.
    fs::resize_file(huge, uint64_t{1} << 32);
    // big fits as an entry, but the launcher, the image and the entry headers push the game past
    // 4294967295 bytes.
    fs::resize_file(big, 0xFFFFFFFFull - 100);
    const struct {
        const char* why;
        std::string file;
        const char* words;
    } cases[] = {
        {"one file of 4 GiB", huge, "is 4294967296 bytes: an entry holds at most 4294967295 bytes"},
        {"a game one header past the limit", big, "the launcher runs games of at most 4294967295 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ToolRun build = Keshpack(
            {"build", "--launcher", launcher, "--image", image, "--output", f.Path("big.exe"), "data.bin=" + c.file});
        EXPECT_EQ(build.code, kExitUsage);
        EXPECT_TRUE(Contains(build.err, c.words)) << build.err;
        EXPECT_FALSE(fs::exists(f.Path("big.exe")));
    }

    // A game of 6 GiB: two entries of 3 GiB that are holes in the file.
    const std::vector<uint8_t> image_ = image::test::FullProgram().Write();
    std::vector<uint8_t> head = kLauncher;
    const std::vector<uint8_t> first = pack::WriteEntries({{"_virtual.dat", image_}});
    // The terminator is dropped so that the two entries below follow the image inside the same
    // pack.
    head.insert(head.end(), first.begin(), first.end() - 4);  // without its terminator
    const uint64_t third = uint64_t{3} << 30;
    // A header is the entry's 4-byte name length, its name and its 4-byte size. 3 GiB is
    // 3221225472, which still fits in 32 bits.
    auto header = [](const std::string& name, uint64_t size) {
        std::vector<uint8_t> h(4);
        StoreU32(h.data(), static_cast<uint32_t>(name.size()));
        h.insert(h.end(), name.begin(), name.end());
        h.resize(h.size() + 4);
        StoreU32(h.data() + h.size() - 4, static_cast<uint32_t>(size));
        return h;
    };
    const std::string path = f.Path("six.exe");
    {
        std::ofstream out(path, std::ios::binary);
        auto put = [&](const std::vector<uint8_t>& b) { out.write(reinterpret_cast<const char*>(b.data()), b.size()); };
        put(head);
        put(header("a.bin", third));
        // Seeking past the data leaves a hole of 3 GiB in place of each entry's bytes, and nothing
        // is written there.
        out.seekp(static_cast<std::streamoff>(third), std::ios::cur);
        put(header("b.bin", third));
        out.seekp(static_cast<std::streamoff>(third), std::ios::cur);
        std::vector<uint8_t> tail(4, 0);
        // An empty pack appended to the launcher gives a trailer whose pack offset is the
        // launcher's size. That is where this file's pack starts, since head begins with the same
        // launcher.
        const std::vector<uint8_t> trailer = pack::AppendPack(kLauncher, {}, 0, 0);
        // The tail is the 4-byte zero terminator followed by the trailer's last 16 bytes.
        tail.insert(tail.end(), trailer.end() - 16, trailer.end());
        put(tail);
    }
    const ToolRun list = Keshpack({"list", path});
    EXPECT_TRUE(Contains(list.out, "3221225472  a.bin\n")) << list.out;
    EXPECT_TRUE(Contains(list.out, "3221225472  b.bin\n")) << list.out;
    // list prints both entries but exits 1, because the game is too large to run.
    EXPECT_EQ(list.code, kExitProblems);
    const ToolRun verify = Keshpack({"verify", path});
    EXPECT_EQ(verify.code, kExitProblems);
    EXPECT_TRUE(Contains(verify.err, "the launcher can run games of at most 4294967295 bytes")) << verify.err;
}

// ---------------------------------------------------------------- a tool that behaves

TEST(KeshpackBehaviour, EveryCommandHasItsHelpWithTheExitCodes) {
    for (const char* command : {"build", "list", "extract", "verify", "dump"}) {
        SCOPED_TRACE(command);
        // Help must be shown both as "<command> --help" and as "help <command>".
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command}}) {
            const ToolRun help = Keshpack(args);
            EXPECT_EQ(help.code, kExitOk);
            EXPECT_TRUE(Contains(help.out, std::string("keshpack ") + command + " ")) << help.out;
            EXPECT_TRUE(Contains(help.out, "Exit codes: 0 fine; 1 problems found")) << help.out;
            EXPECT_TRUE(Contains(help.out, "2 a wrong command line or a refused build")) << help.out;
        }
    }
    // An unknown option gives exit 2 and points to that command's own help.
    const ToolRun usage = Keshpack({"list", "--frobnicate"});
    EXPECT_EQ(usage.code, kExitUsage);
    EXPECT_TRUE(Contains(usage.err, "keshpack list --help shows the usage")) << usage.err;
}

TEST(KeshpackBehaviour, ErrorsNameTheFileAndTheSystemsReason) {
    Game g;
    BuildGame(g);
    const std::string folder = g.folder.Path("media");
    const std::string missing = g.folder.Path("missing.exe");
    const std::string launcher = g.folder.Path("launcher.exe");
    const struct {
        std::vector<std::string> args;
        int code;
        std::string words;
    } cases[] = {
        {{"list", missing}, kExitProblems, "cannot open \"" + missing + "\": " + kNoSuchFile},
        {{"list", folder}, kExitProblems, "cannot open \"" + folder + "\": " + kIsAFolder},
        {{"extract", folder, "--to", g.folder.Path("o")}, kExitProblems, "\"" + folder + "\": " + kIsAFolder},
        {{"verify", folder}, kExitProblems, folder + ": cannot open \"" + folder + "\": " + kIsAFolder},
        {{"dump", missing}, kExitProblems, "cannot open \"" + missing + "\": " + kNoSuchFile},
        {{"build", "--launcher", launcher, "--image", folder, "--output", g.folder.Path("o.exe")},
         kExitProblems,
         "cannot open \"" + folder + "\": " + kIsAFolder},
        {{"build", "--launcher", launcher, "--image", g.folder.Path("program.dat"), "--output",
          g.folder.Path("no/such/o.exe"), CoreOperand(g.folder)},
         kExitUsage,
         "the folder \"" + fs::u8path(g.folder.Path("no/such/o.exe")).parent_path().u8string() + "\" does not exist"},
        {{"build", "--launcher", launcher, "--image", launcher, "--output", g.folder.Path("o.exe"), "--media", missing},
         kExitProblems,
         "cannot read the folder \"" + missing + "\""},
        {{"build", "--launcher", launcher, "--image", launcher, "--output", launcher},
         kExitUsage,
         "the output \"" + launcher + "\" is also an input"},
        // A launcher without a pack is not a damaged pack.
        {{"list", launcher}, kExitProblems, launcher + ": no pack: no trailer with the pack magic"},
        {{"extract", launcher, "--to", g.folder.Path("o")}, kExitProblems, launcher + ": no pack"},
        {{"verify", launcher}, kExitProblems, "problem: no pack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolRun run = Keshpack(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_TRUE(Contains(run.err, c.words)) << run.err;
    }
    // No case may have written into the launcher, even the one whose output names it.
    EXPECT_EQ(g.folder.Read("launcher.exe"), kLauncher);
}

TEST(KeshpackBehaviour, ExtractGoesOnPastFilesItCannotWriteAndReportsEach) {
    Game g;
    BuildGame(g);
    const std::string out = g.folder.Path("out");
    // Folders where two files should go: neither can be created.
    fs::create_directories(out + "/readme.txt");
    fs::create_directories(out + "/media/title.png");
    // --overwrite is given, yet a folder in a file's place is not replaced.
    const ToolRun run = Keshpack({"extract", g.exe, "--to", out, "--overwrite"});
    EXPECT_EQ(run.code, kExitProblems);
    // Of the five entries, two are blocked, so three are written and the exit code is 1.
    EXPECT_TRUE(Contains(run.out, "3 entries written")) << run.out;
    const std::string blocked = (fs::u8path(out) / "readme.txt").u8string();
    EXPECT_TRUE(Contains(
        run.err, "problem: entry \"readme.txt\" not written: cannot create \"" + blocked + "\": " + kFolderInTheWay))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "problem: entry \"media\\title.png\" not written: cannot create")) << run.err;
    // Entries after a blocked one are still written.
    EXPECT_EQ(g.folder.Read("out/media/sound/hit.wav"), Bytes("wave!"));
    EXPECT_EQ(g.folder.Read("out/_virtual.dat"), image::test::FullProgram().Write());
}

// A name from a file never reaches the terminal raw: control bytes, in list,
// extract and verify, on stdout and stderr.
TEST(KeshpackBehaviour, NamesArePrintedThroughThePrintableTextRule) {
    Folder f;
    // The name starts with "..\", so list, verify and extract all report it as a problem, which
    // gives exit 1 for each.
    const std::string evil = "..\\\x1b[31mred\x07.txt";
    const std::vector<uint8_t> exe = pack::AppendPack(
        kLauncher,
        pack::WriteEntries(
            {{"_virtual.dat", image::test::FullProgram().Write()}, {evil, Bytes("x")}, {"ok\x1b.txt", Bytes("y")}}),
        0, 0);
    const std::string path = f.Write("game.exe", exe);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", path}, std::vector<std::string>{"verify", path},
          std::vector<std::string>{"extract", path, "--to", f.Path("o")}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun run = Keshpack(args);
        EXPECT_EQ(run.code, kExitProblems);
        for (const std::string& text : {run.out, run.err}) {
            EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
            EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        }
        // The name's backslash is printed doubled, and each control byte as \x followed by two
        // uppercase hex digits, so ESC becomes \x1B and BEL \x07.
        EXPECT_TRUE(Contains(run.out + run.err, "..\\\\x1B[31mred\\x07.txt")) << run.out << run.err;
    }
}

TEST(PeExports, NamesAndDamage) {
    // The same set is passed to every call below.
    std::set<std::string> names;
    const std::vector<uint8_t> dll = test::MakeDll({"a", "?Cls@@YAXXZ"});
    ASSERT_EQ(ReadExportNames(dll.data(), dll.size(), names), PeResult::Ok);
    EXPECT_EQ(names, (std::set<std::string>{"a", "?Cls@@YAXXZ"}));
    EXPECT_EQ(ReadExportNames(nullptr, 0, names), PeResult::NotAnImage);
    // Every cut of the file: never a read outside it, never a name that is not there.
    for (size_t cut = 0; cut < dll.size(); ++cut) {
        const PeResult result = ReadExportNames(dll.data(), cut, names);
        EXPECT_NE(result, PeResult::Ok) << cut;
        EXPECT_TRUE(names.empty() || names.size() < 2) << cut;
    }
    // A name count far beyond the file.
    std::vector<uint8_t> huge = dll;
    // In this DLL the export directory lies at 0x200, and its word at offset 24 is the name count,
    // so the count now far exceeds the file.
    test::Put32(huge, 0x200 + 24, 0x40000000);
    EXPECT_EQ(ReadExportNames(huge.data(), huge.size(), names), PeResult::Damaged);
}

}  // namespace
}  // namespace kesh::keshpack
