// The mistakes a game maker makes that build must refuse before anything is
// written (or warn about), and the same mistakes in a game made by hand,
// which verify and list report; what list and verify show of a game's
// icon, version details and code page, and the hint for names read in the
// wrong code page.
#include <gtest/gtest.h>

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
#include "tools/keshpack/system/code_page.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

std::vector<uint8_t> Launcher() { return test::MakeProgram({}); }

std::vector<uint8_t> WithU16(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    test::Put16(bytes, at, value);
    return bytes;
}

// MakeProgram's layout: the PE header at 0x80, the optional header 24 bytes on.
constexpr size_t kMachine = 0x80 + 4, kCharacteristics = 0x80 + 22, kMagic = 0x80 + 24, kSubsystem = 0x80 + 24 + 68;

std::vector<uint8_t> A64BitProgram() { return WithU16(WithU16(Launcher(), kMachine, 0x8664), kMagic, 0x20B); }
std::vector<uint8_t> AConsoleProgram() { return WithU16(Launcher(), kSubsystem, 3); }
std::vector<uint8_t> ADll() { return WithU16(Launcher(), kCharacteristics, 0x2102); }

// The program image with its libraries carried, so that a sound build warns of nothing.
std::vector<std::string> Libraries(const ToolFolder& f) {
    const std::string dll = f.Write("lib.dll", test::MakeDll({"?Cls@@YAXXZ", "?Print@@YAXPAD@Z"}));
    return {"orvelcore.dll=" + dll, "OrvelSetupDebug.dll=" + dll};
}

struct BuildRow {
    const char* mistake;
    std::vector<uint8_t> launcher;
    std::vector<uint8_t> image;      // empty: the full program
    std::vector<std::string> files;  // NAME=FILE, FILE standing for a small file
    bool carryLibraries;             // the image's libraries added
    int code;                        // kExitUsage for a refusal
    std::vector<std::string> words;  // all of them on stderr
};

TEST(KeshpackBuildChecks, EachMistakeIsRefusedOrWarnedWithItsReason) {
    const std::vector<uint8_t> full = image::test::FullProgram().Write();
    const BuildRow rows[] = {
        {"ImageIsAPng",
         Launcher(),
         kPng,
         {},
         true,
         kExitUsage,
         {"refused: --image", "it is a PNG picture, not a program image", "give the program image (.dat)"}},
        {"ImageIsAProgram",
         Launcher(),
         Launcher(),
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
          "give the launcher.exe of the kit (build/win32/bin/launcher.exe)"}},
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
         kExitOk,
         {"warning: the program image lists orvelcore.dll but the pack does not carry it: add it as a FILE",
          "..\\plugins-user", "warning: the program image lists OrvelSetupDebug.dll"}},
        {"SlashInANameIsAFolder", Launcher(), {}, {"plugins/extra.dll=FILE"}, true, kExitOk, {}},
    };
    for (const BuildRow& row : rows) {
        SCOPED_TRACE(row.mistake);
        ToolFolder f;
        const std::string file = f.Write("file.bin", Bytes("data"));
        const std::string out = f.Path("game.exe");
        std::vector<std::string> args = {"build",
                                         "--launcher",
                                         f.Write("launcher.exe", row.launcher),
                                         "--image",
                                         f.Write("program.dat", row.image.empty() ? full : row.image),
                                         "--output",
                                         out};
        for (const std::string& named : row.files) args.push_back(named.substr(0, named.find('=') + 1) + file);
        if (row.carryLibraries) {
            for (const std::string& library : Libraries(f)) args.push_back(library);
        }
        const ToolRun build = Keshpack(args);
        EXPECT_EQ(build.code, row.code) << build.err;
        for (const std::string& words : row.words)
            EXPECT_TRUE(Contains(build.err, words)) << words << "\n" << build.err;
        if (row.code == kExitUsage) {
            EXPECT_TRUE(Contains(build.err, "nothing was written")) << build.err;
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_TRUE(fs::exists(out));
            EXPECT_TRUE(Contains(build.out, ", code page 1252, ")) << build.out;
        }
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
    ASSERT_EQ(Keshpack(args).code, kExitOk);
    const ToolRun list = Keshpack({"list", out});
    EXPECT_TRUE(Contains(list.out, "  plugins\\extra.dll\n")) << list.out;
    EXPECT_FALSE(Contains(list.out, "plugins/")) << list.out;
}

struct VerifyRow {
    const char* mistake;
    std::vector<uint8_t> game;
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
    const auto game = [&](const std::vector<uint8_t>& front, std::vector<pack::FileEntry> extra) {
        std::vector<pack::FileEntry> entries = {dat, core, debug};
        entries.insert(entries.end(), extra.begin(), extra.end());
        return pack::AppendPack(front, pack::WriteEntries(entries), 0, 0);
    };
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
        {"CoreLibraryNotCarried", pack::AppendPack(Launcher(), pack::WriteEntries({dat, debug}), 0, 0), kExitOk,
         "warning: the program image lists orvelcore.dll but the pack does not carry it", false},
    };
    for (const VerifyRow& row : rows) {
        SCOPED_TRACE(row.mistake);
        ToolFolder f;
        const std::string path = f.Write("game.exe", row.game);
        const ToolRun verify = Keshpack({"verify", path});
        EXPECT_EQ(verify.code, row.code) << verify.err;
        EXPECT_TRUE(Contains(verify.err, row.words)) << verify.err;
        if (row.words.empty()) {
            EXPECT_EQ(verify.err, "");
        }
        const ToolRun list = Keshpack({"list", path});
        EXPECT_EQ(list.code, row.listed ? kExitProblems : kExitOk) << list.err;
        if (row.listed) {
            EXPECT_TRUE(Contains(list.err, row.words)) << list.err;
        }
    }
}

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
                                     "--version",
                                     "ProductName=Demo Quest",
                                     "--version",
                                     "FileVersion=1.2",
                                     "--version",
                                     "CompanyName=Ünder Games",
                                     "--codepage",
                                     "1250"};
    for (const std::string& library : Libraries(f)) args.push_back(library);
    const ToolRun build = Keshpack(args);
    ASSERT_EQ(build.code, kExitOk) << build.err;
    EXPECT_TRUE(Contains(build.out, ", code page 1250, ")) << build.out;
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

// A pack whose names were written as UTF-8 bytes, read in code page 1252:
// "café" shows as "cafÃ©". A pack of sound 1252 names gets no hint.
TEST(KeshpackBuildChecks, NamesReadInTheWrongCodePageGetAHint) {
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    const struct {
        const char* why;
        std::string name;
        bool hinted;
        const char* first;  // the code page the hint names first
    } cases[] = {
        {"UTF-8 read as 1252", "caf\xC3\xA9.png", true, "try --codepage 65001 (UTF-8)"},
        {"UTF-8 umlaut read as 1252", "m\xC3\xA4rchen.txt", true, "try --codepage 65001 (UTF-8)"},
        {"a C1 control read from 1252", "\x81x.txt", true, "try --codepage 1251 (Cyrillic)"},
        {"Cyrillic read as 1252", "\xEF\xF0\xE8\xE2\xE5\xF2.txt", true, "try --codepage 1251 (Cyrillic)"},
        {"sound 1252 names", "\xC4rger\\gro\xDF.wav", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ToolFolder f;
        const std::string path = f.Write(
            "game.exe",
            pack::AppendPack(Launcher(), pack::WriteEntries({{"_virtual.dat", image}, {c.name, Bytes("x")}}), 0, 0));
        const ToolRun list = Keshpack({"list", path});
        const ToolRun extract = Keshpack({"extract", path, "--to", f.Path("out")});
        for (const ToolRun& run : {list, extract}) {
            EXPECT_EQ(Contains(run.err, "hint: names look like they were written in another code page than 1252"),
                      c.hinted)
                << run.err;
            EXPECT_TRUE(Contains(run.err, c.first)) << run.err;
        }
        EXPECT_TRUE(Contains(list.out, "names read in code page 1252\n")) << list.out;
    }
}

}  // namespace
}  // namespace kesh::keshpack
