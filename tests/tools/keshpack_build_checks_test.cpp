// The mistakes a game maker makes that build must refuse before anything is
// written (or warn about), and the same mistakes in a game made by hand,
// which verify and list report; what list and verify show of a game's
// icon, version details and code page, and the hint for names read in the
// wrong code page.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "tests/image/image_test_support.h"
#include "tests/tools/icon_builder.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tests/tools/pe_builder.h"
#include "testkit/pack_reference.h"
#include "tools/keshpack/pe/manifest.h"
#include "tools/keshpack/pe/pe_resources.h"
#include "tools/keshpack/system/code_page.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

// The opening bytes of a PNG file, enough for keshpack to name what it was given. They are used
// both as an image and as a launcher. Their 16-byte length shows up in verify's message.
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// A program with nothing extra, built by MakeProgram, and the base that the variants below each
// change in one header field.
std::vector<uint8_t> Launcher() { return test::MakeProgram({}); }

// Takes the bytes by value, so each variant edits its own copy.
std::vector<uint8_t> WithU16(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    test::Put16(bytes, at, value);
    return bytes;
}

// MakeProgram's layout: the PE header at 0x80, the optional header 24 bytes on.
constexpr size_t kMachine = 0x80 + 4, kCharacteristics = 0x80 + 22, kMagic = 0x80 + 24, kSubsystem = 0x80 + 24 + 68;

// Both fields must change together, machine 0x8664 and optional-header magic 0x20B, which the
// refusal reports as "machine 0x8664, PE32+".
std::vector<uint8_t> A64BitProgram() { return WithU16(WithU16(Launcher(), kMachine, 0x8664), kMagic, 0x20B); }
// Subsystem 3 is the console subsystem, which the refusal names.
std::vector<uint8_t> AConsoleProgram() { return WithU16(Launcher(), kSubsystem, 3); }
// These characteristics include the DLL flag, so the program is reported as a DLL.
std::vector<uint8_t> ADll() { return WithU16(Launcher(), kCharacteristics, 0x2102); }

// The program image with its libraries carried, so that a sound build warns of nothing.
std::vector<std::string> Libraries(const ToolFolder& f) {
    // One DLL exporting two names is carried under both library names that the full program lists.
    const std::string dll = f.Write("lib.dll", test::MakeDll({"?Cls@@YAXXZ", "?Print@@YAXPAD@Z"}));
    return {"orvelcore.dll=" + dll, "OrvelSetupDebug.dll=" + dll};
}

struct BuildRow {
    // The row's name, shown by SCOPED_TRACE when one of its checks fails.
    const char* mistake;
    // The bytes written as launcher.exe for this row.
    std::vector<uint8_t> launcher;
    const std::vector<uint8_t>* image;  // null: the full program
    std::vector<std::string> files;     // NAME=FILE, FILE standing for a small file
    bool carryLibraries;                // the image's libraries added
    int code;                           // kExitUsage for a refusal
    std::vector<std::string> words;     // all of them on stderr
};

// A program image of one instruction that lists the libraries given.
std::vector<uint8_t> ImageListing(const std::vector<image::Library>& libraries, std::vector<uint8_t> code = {0xC3}) {
    // Builds a program image whose code defaults to a single byte. An empty code argument gives an
    // image with no code at all, as in noCode.
    image::ExeImage e;
    e.libraries = libraries;
    e.code = std::move(code);
    return image::WriteImage(e);
}

// A launcher that already has a pack appended, holding only the image. It is used as a launcher
// that build must refuse, and as the front of a game that verify must report.
std::vector<uint8_t> AGame() {
    return pack::AppendPack(Launcher(), pack::WriteEntries({{"_virtual.dat", image::test::FullProgram().Write()}}), 0,
                            0);
}

TEST(KeshpackBuildChecks, EachMistakeIsRefusedOrWarnedWithItsReason) {
    const std::vector<uint8_t> full = image::test::FullProgram().Write();
    const std::vector<uint8_t> launcher = Launcher(), empty;
    // This image lists the core library but has no code, so only the "holds no code" refusal can
    // apply.
    const std::vector<uint8_t> noCode = ImageListing({{2, "orvelcore.dll", 0}}, {});
    const std::vector<uint8_t> noCore = ImageListing({{1, "Sounds.dll", 0}});
    // The plugin comes first in the list, at index 0, which the message names as library 0.
    const std::vector<uint8_t> pluginFirst = ImageListing({{1, "OrvelSetupDebug.dll", 0}, {2, "orvelcore.dll", 0}});
    // An image that lists no libraries at all still requires the core library, as the
    // CoreOfAnImageWithoutAListNotCarried row expects.
    const std::vector<uint8_t> unlisted = ImageListing({});
    // Rows whose carryLibraries is false leave out both library arguments. This lets the
    // missing-core refusal and the missing-plugin warning be seen on their own.
    const BuildRow rows[] = {
        {"ImageIsAPng",
         Launcher(),
         &kPng,
         {},
         true,
         kExitUsage,
         {"refused: --image", "it is a PNG picture, not a program image", "give the program image (.dat)"}},
        {"ImageIsAProgram",
         Launcher(),
         &launcher,
         {},
         true,
         kExitUsage,
         {"it is a Windows program or library (MZ), not a program image"}},
        {"LauncherIsAPng",
         kPng,
         {},
         {},
         true,
         kExitUsage,
         {"refused: the launcher", "is a PNG picture, not a Windows program",
          "give the launcher.exe of the kit, which lies beside keshpack"}},
        {"LauncherIsA64BitProgram",
         A64BitProgram(),
         {},
         {},
         true,
         kExitUsage,
         {"is not a 32-bit x86 program (machine 0x8664, PE32+", "launcher.exe of the kit"}},
        {"LauncherIsAConsoleProgram",
         AConsoleProgram(),
         {},
         {},
         true,
         kExitUsage,
         {"is a console program (subsystem 3), not a Windows GUI program"}},
        {"LauncherIsADll", ADll(), {}, {}, true, kExitUsage, {"is a DLL, not a program"}},
        {"LauncherIsAStandInText",
         Bytes("MZ a stand-in for launcher.exe"),
         {},
         {},
         true,
         kExitUsage,
         {"starts with \"MZ\" but has no readable PE header"}},
        {"LauncherIsNotAProgramAtAll",
         Bytes("#!/bin/sh\n"),
         {},
         {},
         true,
         kExitUsage,
         {"is not a Windows program (it does not start with \"MZ\")"}},
        {"NameHasAQuestionMark",
         Launcher(),
         {},
         {"a?b.txt=FILE"},
         true,
         kExitUsage,
         {"the name \"a?b.txt\"", "holds a '?', which no Windows file name can hold", "rename the file"}},
        {"NameHasAStar", Launcher(), {}, {"*.txt=FILE"}, true, kExitUsage, {"holds a '*'"}},
        {"NameHasAPipe", Launcher(), {}, {"a|b=FILE"}, true, kExitUsage, {"holds a '|'"}},
        {"NameHasAnAngleBracket", Launcher(), {}, {"<b>=FILE"}, true, kExitUsage, {"holds a '<'"}},
        {"NameHasAQuote", Launcher(), {}, {"say\"hi\"=FILE"}, true, kExitUsage, {"holds a '\"'"}},
        {"NameHasAColon",
         Launcher(),
         {},
         {"a:b.png=FILE"},
         true,
         kExitUsage,
         {"\"a:b.png\"", "holds a ':', which names a drive (\"C:\") or a stream of a file"}},
        {"NameHasAControlCharacter",
         Launcher(),
         {},
         {"a\x01"
          "b.txt=FILE"},
         true,
         kExitUsage,
         {"holds the control character 0x01"}},
        {"NameEndsInADot",
         Launcher(),
         {},
         {"readme.=FILE"},
         true,
         kExitUsage,
         {"has a part that ends in a dot or a space (\"readme.\"), which Windows drops"}},
        {"FolderEndsInASpace", Launcher(), {}, {"media\\music \\a.ogg=FILE"}, true, kExitUsage, {"(\"music \")"}},
        {"NameIsADevice", Launcher(), {}, {"aux.txt=FILE"}, true, kExitUsage, {"is a Windows device name"}},
        {"NameLeavesTheFolder", Launcher(), {}, {"..\\up.txt=FILE"}, true, kExitUsage, {"would leave the work folder"}},
        {"CoreLibraryNotCarried",
         Launcher(),
         {},
         {},
         false,
         kExitUsage,
         {"refused: the program image lists orvelcore.dll, the core library, but the pack does not carry it: the "
          "game cannot start on a player's machine; add it as a FILE (orvelcore.dll or orvelcore.dll=PATH)",
          "warning: the program image lists OrvelSetupDebug.dll but the pack does not carry it", "..\\plugins-user"}},
        {"PluginNotCarried",
         Launcher(),
         {},
         {"orvelcore.dll=FILE"},
         false,
         kExitOk,
         {"warning: the program image lists OrvelSetupDebug.dll but the pack does not carry it: add it as a FILE",
          "..\\plugins-user or ..\\plugins-licensed"}},
        {"CoreOfAnImageWithoutAListNotCarried",
         Launcher(),
         &unlisted,
         {},
         false,
         kExitUsage,
         {"refused: the program image lists orvelcore.dll, the core library"}},
        {"ImageIsEmpty",
         Launcher(),
         &empty,
         {},
         true,
         kExitUsage,
         {"refused: --image", "program image: it is empty (0 bytes); the game would start and end at once"}},
        {"ImageHoldsNoCode",
         Launcher(),
         &noCode,
         {},
         true,
         kExitUsage,
         {"program image: it holds no code; the game would start and end without running anything"}},
        {"ImageListsNoCore",
         Launcher(),
         &noCore,
         {},
         true,
         kExitUsage,
         {"program image: its library list names no core library (orvelcore.dll) in a slot that is loaded; the "
          "launcher refuses to link it"}},
        {"ImageListsAPluginBeforeTheCore",
         Launcher(),
         &pluginFirst,
         {},
         true,
         kExitUsage,
         {"program image: library 0 \"OrvelSetupDebug.dll\" is listed before the core library (orvelcore.dll)"}},
        {"LauncherIsSigned",
         test::WithCertificateTable(Launcher()),
         {},
         {},
         true,
         kExitUsage,
         {"refused: the launcher", "is signed: its signature cannot cover the pack that build appends",
          "build from the unsigned launcher.exe of the kit (beside keshpack) and sign the game after build"}},
        {"LauncherIsAGame",
         AGame(),
         {},
         {},
         true,
         kExitUsage,
         {"already carries a pack (it is a game): build from the plain launcher.exe of the kit, which lies beside "
          "keshpack"}},
        {"LauncherIsASignedGame",
         test::WithCertificateTable(AGame()),
         {},
         {},
         true,
         kExitUsage,
         {"already carries a pack (it is a game, and signed): build from the plain launcher.exe"}},
        {"SlashInANameIsAFolder", Launcher(), {}, {"plugins/extra.dll=FILE"}, true, kExitOk, {}},
    };
    for (const BuildRow& row : rows) {
        SCOPED_TRACE(row.mistake);
        ToolFolder f;
        // One 4-byte file stands in the place of every FILE in a row's names.
        const std::string file = f.Write("file.bin", Bytes("data"));
        const std::string out = f.Path("game.exe");
        std::vector<std::string> args = {"build",
                                         "--launcher",
                                         f.Write("launcher.exe", row.launcher),
                                         "--image",
                                         f.Write("program.dat", row.image == nullptr ? full : *row.image),
                                         "--output",
                                         out};
        // Keeps the name up to and including '=' and puts the real path after it: "a?b.txt=FILE"
        // becomes "a?b.txt=" followed by the path. An entry without '=' gives npos + 1, which
        // wraps to 0, so only the path is passed.
        for (const std::string& named : row.files) args.push_back(named.substr(0, named.find('=') + 1) + file);
        if (row.carryLibraries) {
            for (const std::string& library : Libraries(f)) args.push_back(library);
        }
        const ToolRun build = Keshpack(args);
        EXPECT_EQ(build.code, row.code) << build.err;
        for (const std::string& words : row.words)
            EXPECT_TRUE(Contains(build.err, words)) << words << "\n" << build.err;
        // Every refusal must say that nothing was written, and the output file must not exist.
        if (row.code == kExitUsage) {
            EXPECT_TRUE(Contains(build.err, "nothing was written")) << build.err;
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_TRUE(fs::exists(out));
            // Without --codepage, a successful build reports code page 1252 on standard output.
            EXPECT_TRUE(Contains(build.out, ", code page 1252, ")) << build.out;
        }
        // A build that succeeds with the libraries carried must warn of nothing. The
        // PluginNotCarried row, whose libraries are not carried, is exempt so that its warning is
        // allowed.
        if (row.carryLibraries && row.code == kExitOk) {
            EXPECT_FALSE(Contains(build.err, "warning")) << build.err;
        }
    }
}

// "/" typed in a NAME is the folder separator: stored as "\", as the media walk stores it.
TEST(KeshpackBuildChecks, ASlashInANameIsStoredAsABackslash) {
    ToolFolder f;
    const std::string out = f.Path("game.exe");
    std::vector<std::string> args = {"build",
                                     "--launcher",
                                     f.Write("launcher.exe", Launcher()),
                                     "--image",
                                     f.Write("p.dat", image::test::FullProgram().Write()),
                                     "--output",
                                     out,
                                     "plugins/extra.dll=" + f.Write("x.dll", Bytes("x"))};
    for (const std::string& library : Libraries(f)) args.push_back(library);
    // The NAME "plugins/extra.dll" is typed with a forward slash.
    ASSERT_EQ(Keshpack(args).code, kExitOk);
    const ToolRun list = Keshpack({"list", out});
    // list prints each entry indented by two spaces. The entry must appear with a backslash, and
    // no "plugins/" may be left anywhere.
    EXPECT_TRUE(Contains(list.out, "  plugins\\extra.dll\n")) << list.out;
    EXPECT_FALSE(Contains(list.out, "plugins/")) << list.out;
}

#ifndef _WIN32
// Links in a --media folder are followed: a linked file or folder goes in as
// if it lay there. What cannot go in is named in a warning, never skipped
// without a word: a link that leads nowhere, a link back to a folder that
// holds it (a loop), a chain of links that never ends, a pipe.
TEST(KeshpackBuildChecks, LinksInAMediaFolderAreTakenOrNamed) {
    ToolFolder f;
    const std::string media = f.Path("media");
    const std::string shared = f.Path("shared");
    f.Write("media/title.png", Bytes("title"));
    f.Write("shared/sounds/hit.wav", Bytes("hit"));
    f.Write("elsewhere/readme.txt", Bytes("readme"));
    // The linked folder's contents go in under media\linked folder, as if that folder lay inside
    // media.
    fs::create_directory_symlink(fs::u8path(shared), fs::u8path(media + "/linked folder"));
    fs::create_symlink(fs::u8path(f.Path("elsewhere/readme.txt")), fs::u8path(media + "/linked.txt"));
    // A relative target is resolved beside the link. No nowhere.png exists, so the link leads
    // nowhere.
    fs::create_symlink("nowhere.png", fs::u8path(media + "/dangling.png"));
    fs::create_directories(fs::u8path(media + "/deep"));
    // This link points at the parent of deep, which is media itself, so following it would never
    // end.
    fs::create_directory_symlink("..", fs::u8path(media + "/deep/loop"));
    // chain1 and chain2 point at each other, and neither ever reaches a file.
    fs::create_symlink("chain2", fs::u8path(media + "/chain1"));
    fs::create_symlink("chain1", fs::u8path(media + "/chain2"));
    // A named pipe is neither a file nor a folder, so it cannot go into the pack.
    ASSERT_EQ(mkfifo((media + "/pipe").c_str(), 0600), 0);
    // A dangling link that a rule leaves out is not worth a word.
    fs::create_directories(fs::u8path(media + "/.git"));
    // The link's target does not exist, but .git is left out by a rule, so the dangling link
    // inside it earns no warning.
    fs::create_symlink("gone", fs::u8path(media + "/.git/HEAD.lock"));

    const std::string game = f.Path("game.exe");
    std::vector<std::string> args = {"build",
                                     "--launcher",
                                     f.Write("launcher.exe", Launcher()),
                                     "--image",
                                     f.Write("p.dat", image::test::FullProgram().Write()),
                                     "--output",
                                     game,
                                     "--media",
                                     media};
    for (const std::string& library : Libraries(f)) args.push_back(library);
    const ToolRun build = Keshpack(args);
    ASSERT_EQ(build.code, kExitOk) << build.err;
    const struct {
        const char* kind;
        std::string words;
    } warnings[] = {
        {"a link that leads nowhere", "warning: the media file \"" + media +
                                          "/dangling.png\" is a link to \"nowhere.png\", which does not exist; it "
                                          "is left out of the pack: restore what it leads to, or remove the link\n"},
        {"a loop",
         "warning: the media file \"" + media +
             "/deep/loop\" (a link to \"..\") leads back to a folder that holds "
             "it; it is left out of the pack (followed, it would never end): remove the link, or --exclude it\n"},
        {"links that lead to each other",
         "warning: the media file \"" + media +
             "/chain1\" (a link to \"chain2\") is one of links that lead to each "
             "other and never to a file; it is left out of the pack: remove the link\n"},
        {"a pipe", "warning: the media file \"" + media + "/pipe\" is neither a file nor a folder; it is left out"},
    };
    for (const auto& w : warnings) {
        SCOPED_TRACE(w.kind);
        EXPECT_TRUE(Contains(build.err, w.words)) << build.err;
    }
    EXPECT_FALSE(Contains(build.err, "HEAD.lock")) << build.err;
    // Five lines in all: the four listed warnings, plus a warning of its own for chain2, the other
    // half of the chain.
    EXPECT_EQ(std::count(build.err.begin(), build.err.end(), '\n'), 5) << build.err;  // chain2 as well

    // Followed links appear in the list under the link's name, not under the target's.
    const ToolRun list = Keshpack({"list", game});
    for (const char* taken :
         {"  media\\linked folder\\sounds\\hit.wav\n", "  media\\linked.txt\n", "  media\\title.png\n"}) {
        EXPECT_TRUE(Contains(list.out, taken)) << taken << list.out;
    }
    EXPECT_FALSE(Contains(list.out, "dangling")) << list.out;
    EXPECT_FALSE(Contains(list.out, "loop")) << list.out;
    // extract writes the contents of the link targets, under the names the links had.
    EXPECT_EQ(Keshpack({"extract", game, "--to", f.Path("out")}).code, kExitOk);
    EXPECT_EQ(f.Read("out/media/linked folder/sounds/hit.wav"), Bytes("hit"));
    EXPECT_EQ(f.Read("out/media/linked.txt"), Bytes("readme"));
}
#endif

struct VerifyRow {
    const char* mistake;
    // The whole game file, written as game.exe and then given to verify and list.
    std::vector<uint8_t> game;
    // The exit code expected of verify.
    int code;
    std::string words;  // on stderr of verify
    bool listed;        // list reports it too
};

// Games made by hand, as an older tool or another one would have made them.
TEST(KeshpackBuildChecks, VerifyAndListReportTheSameMistakesInAGame) {
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    const std::vector<uint8_t> dll = test::MakeDll({"?Cls@@YAXXZ", "?Print@@YAXPAD@Z"});
    const pack::FileEntry dat{"_virtual.dat", image};
    const pack::FileEntry core{"orvelcore.dll", dll};
    const pack::FileEntry debug{"OrvelSetupDebug.dll", dll};
    // Every game holds the image, the core library and the plugin, in that order. Any extra entry
    // follows, so the first extra is entry 3 in the messages.
    const auto game = [&](const std::vector<uint8_t>& front, std::vector<pack::FileEntry> extra) {
        std::vector<pack::FileEntry> entries = {dat, core, debug};
        entries.insert(entries.end(), extra.begin(), extra.end());
        return pack::AppendPack(front, pack::WriteEntries(entries), 0, 0);
    };
    // The launcher part verify reports is as long as the front given: 16 bytes for kPng.
    const size_t pngSize = kPng.size();
    const VerifyRow rows[] = {
        {"Sound", game(Launcher(), {}), kExitOk, "", false},
        {"FrontIsAPng", game(kPng, {}), kExitProblems,
         "problem: the launcher part (the first " + std::to_string(pngSize) +
             " bytes) is a PNG picture, not a Windows program: the game cannot start",
         false},
        {"FrontIsA64BitProgram", game(A64BitProgram(), {}), kExitProblems, "is not a 32-bit x86 program", false},
        {"FrontIsAConsoleProgram", game(AConsoleProgram(), {}), kExitProblems, "is a console program", false},
        {"FrontIsADll", game(ADll(), {}), kExitProblems, "is a DLL, not a program", false},
        {"NameHasAQuestionMark", game(Launcher(), {{"a?b.txt", Bytes("x")}}), kExitProblems,
         "problem: entry 3 \"a?b.txt\" holds a '?', which no Windows file name can hold; the launcher cannot write it",
         true},
        {"NameHasAColon", game(Launcher(), {{"a:b.png", Bytes("x")}}), kExitProblems,
         "entry 3 \"a:b.png\" holds a ':', which names a drive", true},
        {"NameEndsInASpace", game(Launcher(), {{"media\\a.png ", Bytes("x")}}), kExitProblems,
         "ends in a dot or a space", true},
        {"NameHasAControlCharacter", game(Launcher(), {{"a\tb", Bytes("x")}}), kExitProblems,
         "holds the control character 0x09", true},
        {"CoreLibraryNotCarried", pack::AppendPack(Launcher(), pack::WriteEntries({dat, debug}), 0, 0), kExitProblems,
         "problem: the program image lists orvelcore.dll, the core library, but the pack does not carry it: the game "
         "cannot start on a player's machine",
         false},
        {"PluginNotCarried", pack::AppendPack(Launcher(), pack::WriteEntries({dat, core}), 0, 0), kExitOk,
         "warning: the program image lists OrvelSetupDebug.dll but the pack does not carry it", false},
        {"ImageIsEmpty", pack::AppendPack(Launcher(), pack::WriteEntries({{"_virtual.dat", {}}, core, debug}), 0, 0),
         kExitProblems, "problem: program image: it is empty (0 bytes)", false},
        {"LauncherPartIsAGame", game(AGame(), {}), kExitProblems,
         "problem: the launcher part already carries a pack of its own: the game was built from a game", true},
    };
    // Each row starts in a fresh folder, so no game is left over from an earlier row.
    for (const VerifyRow& row : rows) {
        SCOPED_TRACE(row.mistake);
        ToolFolder f;
        const std::string path = f.Write("game.exe", row.game);
        const ToolRun verify = Keshpack({"verify", path});
        EXPECT_EQ(verify.code, row.code) << verify.err;
        EXPECT_TRUE(Contains(verify.err, row.words)) << verify.err;
        // The sound game must leave stderr wholly empty.
        if (row.words.empty()) {
            EXPECT_EQ(verify.err, "");
        }
        const ToolRun list = Keshpack({"list", path});
        // list fails only for rows marked listed, such as bad names or a front that is itself a
        // game. Other problems, such as a PNG front or a missing core, leave list's exit code at
        // ok.
        EXPECT_EQ(list.code, row.listed ? kExitProblems : kExitOk) << list.err;
        if (row.listed) {
            EXPECT_TRUE(Contains(list.err, row.words)) << list.err;
        }
    }
}

// Icon sizes, details with a non-ASCII character, and a code page other than the default are all
// set in one build, then read back by both list and verify.
TEST(KeshpackBuildChecks, ListAndVerifyShowTheIconVersionDetailsAndCodePage) {
    ToolFolder f;
    const std::string out = f.Path("game.exe");
    std::vector<std::string> args = {"build",
                                     "--launcher",
                                     f.Write("launcher.exe", Launcher()),
                                     "--image",
                                     f.Write("p.dat", image::test::FullProgram().Write()),
                                     "--output",
                                     out,
                                     "--icon",
                                     f.Write("game.ico", test::MakeIconFile({16, 32, 256})),
                                     "--detail",
                                     "ProductName=Demo Quest",
                                     "--detail",
                                     "FileVersion=1.2",
                                     "--detail",
                                     "CompanyName=Ünder Games",
                                     "--codepage",
                                     "1250"};
    for (const std::string& library : Libraries(f)) args.push_back(library);
    const ToolRun build = Keshpack(args);
    ASSERT_EQ(build.code, kExitOk) << build.err;
    // The code page given to build is the one it reports.
    EXPECT_TRUE(Contains(build.out, ", code page 1250, ")) << build.out;
    // list and verify are told the same code page, so "Ünder Games" reads back intact and no hint
    // is printed.
    const ToolRun list = Keshpack({"list", out, "--codepage", "1250"});
    const ToolRun verify = Keshpack({"verify", out, "--codepage", "1250"});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    EXPECT_EQ(verify.code, kExitOk) << verify.err;
    for (const ToolRun& run : {list, verify}) {
        for (const char* words : {"icon: 16x16, 32x32, 256x256\n", "file version: 1.2.0.0\n",
                                  "version: ProductName = \"Demo Quest\"\n", "version: FileVersion = \"1.2\"\n",
                                  "version: CompanyName = \"Ünder Games\"\n", "names read in code page 1250\n"}) {
            EXPECT_TRUE(Contains(run.out, words)) << words << "\n" << run.out;
        }
        EXPECT_FALSE(Contains(run.err, "hint:")) << run.err;
    }
    // The plain launcher has neither.
    const ToolRun plain = Keshpack({"list", f.Write("plain.exe", pack::AppendPack(Launcher(), {0, 0, 0, 0}, 0, 0))});
    EXPECT_TRUE(Contains(plain.out, "icon: none\nversion details: none\n")) << plain.out;
}

// Windows asks for administrator rights to start a 32-bit program without a
// manifest whose file name or details hold an installer's word: build and
// verify warn of it; --as-invoker puts in a manifest that asks for none,
// which list and verify show, and then nothing is warned of.
TEST(KeshpackBuildChecks, InstallerDetectionIsWarnedOfAndAsInvokerAddsAManifest) {
    // Each case gives an output name, extra options, and the words that both build and verify must
    // print. An empty list means stderr must be empty.
    const struct {
        const char* why;
        const char* output;
        std::vector<std::string> options;
        std::vector<std::string> warned;  // empty: no warning
    } cases[] = {
        {"a plain name", "Moon Rover.exe", {}, {}},
        {"patch in the file name",
         "Patchwork Quest.exe",
         {},
         {"warning: the file name \"Patchwork Quest.exe\" holds \"patch\": Windows takes a program so named for an "
          "installer and asks players for administrator rights before it starts",
          "give --as-invoker, a manifest that asks for no elevation"}},
        {"SETUP in capitals", "GAMESETUP.EXE", {}, {"holds \"setup\""}},
        {"install inside a word", "Reinstallation.exe", {}, {"holds \"install\""}},
        {"update in the product name",
         "Moon.exe",
         {"--detail", "ProductName=Moon Update"},
         {"warning: ProductName \"Moon Update\" holds \"update\""}},
        {"two places",
         "Setup.exe",
         {"--detail", "FileDescription=Installer"},
         {"warning: the file name \"Setup.exe\" holds \"setup\" and FileDescription \"Installer\" holds "
          "\"install\": Windows takes"}},
        {"a detail Windows does not read", "Moon.exe", {"--detail", "Comments=an update of the moon"}, {}},
        {"the manifest asked for", "Patchwork Quest.exe", {"--as-invoker"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ToolFolder f;
        const std::string out = f.Path(c.output);
        std::vector<std::string> args = {"build",
                                         "--launcher",
                                         f.Write("launcher.exe", Launcher()),
                                         "--image",
                                         f.Write("p.dat", image::test::FullProgram().Write()),
                                         "--output",
                                         out};
        for (const std::string& library : Libraries(f)) args.push_back(library);
        // The case's options are appended after the library arguments.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun build = Keshpack(args);
        ASSERT_EQ(build.code, kExitOk) << build.err;
        // verify repeats the warning but still exits ok.
        const ToolRun verify = Keshpack({"verify", out});
        EXPECT_EQ(verify.code, kExitOk) << verify.err;
        for (const ToolRun& run : {build, verify}) {
            if (c.warned.empty()) {
                EXPECT_EQ(run.err, "");
            }
            for (const std::string& words : c.warned) EXPECT_TRUE(Contains(run.err, words)) << words << "\n" << run.err;
        }
        // A manifest is expected only in the case whose sole option is --as-invoker.
        const bool manifest = c.options.size() == 1 && c.options[0] == "--as-invoker";
        const ToolRun list = Keshpack({"list", out});
        EXPECT_EQ(Contains(list.out, "manifest: requestedExecutionLevel asInvoker\n"), manifest) << list.out;
        EXPECT_EQ(Contains(verify.out, "manifest: requestedExecutionLevel asInvoker\n"), manifest) << verify.out;
        // The manifest is resource 1 of type 24, as Windows looks for it.
        const std::vector<uint8_t> exe = f.Read(c.output);
        // The trailer gives the offset where the pack begins. Resources are read only from the
        // launcher part before that offset.
        pack::Trailer trailer;
        ASSERT_EQ(pack::ReadTrailer(exe.data(), exe.size(), trailer), pack::Result::Ok);
        std::vector<Resource> resources;
        ASSERT_EQ(ReadResources(exe.data(), trailer.packOffset, resources), ResourceResult::Ok);
        size_t manifests = 0;
        for (const Resource& r : resources) {
            // Only resources of type 24 are counted. Each must be named 1 and hold exactly the
            // bytes of AsInvokerManifest.
            if (r.type != ResourceName::Number(kResourceManifest)) continue;
            ++manifests;
            EXPECT_EQ(r.name, ResourceName::Number(1));
            EXPECT_EQ(r.data, AsInvokerManifest());
        }
        // Every case except the --as-invoker one must end up with no manifest at all.
        EXPECT_EQ(manifests, manifest ? 1u : 0u);
    }
}

// The level a manifest asks for, from a stranger's bytes.
TEST(KeshpackBuildChecks, TheExecutionLevelOfAManifest) {
    // Cases: an unquoted value or an unclosed quote gives "". In a quoted value, the ESC byte and
    // the '[' after it are dropped, so "as\x1b[31mInvoker" reads as as31mInvoker. Empty bytes and
    // a manifest without the element also give "".
    const struct {
        const char* text;
        const char* level;
    } cases[] = {
        {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", "asInvoker"},
        {"<requestedExecutionLevel uiAccess='false' level='requireAdministrator'/>", "requireAdministrator"},
        {"<requestedExecutionLevel/>", ""},
        {"<requestedExecutionLevel level=asInvoker/>", ""},
        {"<requestedExecutionLevel level=\"as\x1b[31mInvoker", ""},
        {"<requestedExecutionLevel level=\"as\x1b[31mInvoker\"/>", "as31mInvoker"},
        {"<dependency/>", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestedExecutionLevel(Bytes(c.text)), c.level) << c.text;
    }
    // The manifest that build puts in reads back as asInvoker.
    EXPECT_EQ(RequestedExecutionLevel(AsInvokerManifest()), "asInvoker");
}

// A pack whose names were written as UTF-8 bytes, read in code page 1252:
// "café" shows as "cafÃ©". A pack of sound names in the code page it is read
// in gets no hint, also where names are all beyond ASCII (Japanese read in
// 932, Russian in 1251); the hint never offers the code page given.
TEST(KeshpackBuildChecks, NamesReadInTheWrongCodePageGetAHint) {
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    const struct {
        const char* why;
        std::string name;
        const char* codePage;
        bool hinted;
        // This is empty in rows without a hint, so the check on it always holds there.
        const char* first;  // the code page the hint names first
        const char* shown;  // the name as list prints it
    } cases[] = {
        {"UTF-8 read as 1252", "caf\xC3\xA9.png", "1252", true, "try --codepage 65001 (UTF-8), 1251 (Cyrillic)",
         "cafÃ©.png"},
        {"UTF-8 umlaut read as 1252", "m\xC3\xA4rchen.txt", "1252", true, "try --codepage 65001 (UTF-8)", nullptr},
        {"a C1 control read from 1252", "\x81x.txt", "1252", true, "try --codepage 1251 (Cyrillic)", nullptr},
        {"Cyrillic read as 1252", "\xEF\xF0\xE8\xE2\xE5\xF2.txt", "1252", true, "try --codepage 1251 (Cyrillic)",
         nullptr},
        {"sound 1252 names", "\xC4rger\\gro\xDF.wav", "1252", false, "", nullptr},
        {"Japanese read as 932", "\x93\xFA\x96\x7B\x8C\xEA.txt", "932", false, "", "日本語.txt"},
        {"Chinese read as 936", "\xD3\xCE\xCF\xB7\xCE\xC4\xBC\xFE.txt", "936", false, "", "游戏文件.txt"},
        {"Russian read as 1251", "\xEF\xF0\xE8\xE2\xE5\xF2.txt", "1251", false, "", "привет.txt"},
        {"Cyrillic bytes read as 1250", "\xEF\xF0\xE8\xE2\xE5\xF2.txt", "1250", true,
         "try --codepage 1252 (Western), 1251 (Cyrillic), 1253 (Greek)", nullptr},
        {"Japanese bytes read as 1251", "\x93\xFA\x96\x7B\x8C\xEA.txt", "1251", false, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Code pages the system does not know are skipped, so rows such as 932 or 936 run only
        // where that code page is available.
        if (!IsCodePageKnown(static_cast<uint32_t>(std::stoul(c.codePage)))) continue;
        ToolFolder f;
        // The game's pack holds the image and one file under the case's name, in raw bytes.
        const std::string path = f.Write(
            "game.exe",
            pack::AppendPack(Launcher(), pack::WriteEntries({{"_virtual.dat", image}, {c.name, Bytes("x")}}), 0, 0));
        const ToolRun list = Keshpack({"list", path, "--codepage", c.codePage});
        // extract reads the names too, and must give the same hint, or no hint, as list.
        const ToolRun extract = Keshpack({"extract", path, "--to", f.Path("out"), "--codepage", c.codePage});
        for (const ToolRun& run : {list, extract}) {
            EXPECT_EQ(Contains(run.err, std::string("hint: names look like they were written in another code page "
                                                    "than ") +
                                            c.codePage + ";"),
                      c.hinted)
                << run.err;
            EXPECT_TRUE(Contains(run.err, c.first)) << run.err;
            // The hint never suggests the code page that was given: " NNNN (" must not appear for
            // it anywhere on stderr.
            EXPECT_FALSE(Contains(run.err, std::string(" ") + c.codePage + " (")) << "the code page given: " << run.err;
        }
        // list's output always states which code page it read the names in.
        EXPECT_TRUE(Contains(list.out, std::string("names read in code page ") + c.codePage + "\n")) << list.out;
        if (c.shown != nullptr) {
            EXPECT_TRUE(Contains(list.out, std::string("  ") + c.shown + "\n")) << list.out;
        }
    }
}

}  // namespace
}  // namespace kesh::keshpack
