// The pack tool's command line as game makers type it, with the habits of
// archivers and installer compilers: each slip they make is a row named after
// it, answered with the exit code the help promises and a message that names
// the option and the file and says what to do, never the C++ library's words.
// Then what the habits do when used right: --opt=VALUE, --, @FILE, repeated
// --media, --exclude, extract's --overwrite and --skip-existing, and the
// version details a game keeps from its launcher.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "pack/pack_format.h"
#include "tests/image/image_test_support.h"
#include "tests/tools/icon_builder.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tests/tools/pe_builder.h"
#include "tests/tools/version_resource_reader.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/game/media_folder.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

// The system's own words for a missing file, as the tool quotes them.
#ifdef _WIN32
const std::string kNoSuchFile = SystemReason(ERROR_FILE_NOT_FOUND);
#else
// Computed once when the program starts, so the IconIsMissing and ResponseFileMissing rows compare
// against whatever wording this system gives for a missing file rather than fixed English.
const std::string kNoSuchFile = std::strerror(ENOENT);
#endif

// The C++ library's own words, which tell a game maker nothing.
const char* const kRuntimeWords[] = {"basic_", "std::", "_M_", "filebuf", "vector::", "what()", "terminate"};

// Searches the standard output and the error text joined together, so a library fragment in either
// stream fails the test; each fragment found is reported on its own, with the whole error text
// after it.
void ExpectNoRuntimeText(const ToolRun& run) {
    for (const char* words : kRuntimeWords) {
        EXPECT_FALSE(Contains(run.out + run.err, words)) << words << "\n" << run.err;
    }
}

// A launcher as it is linked: resources last, its own version details.
std::vector<uint8_t> Launcher() {
    return test::MakeProgram({{ResourceName::Number(kResourceVersion), ResourceName::Number(1), 1033, 0,
                               WriteVersionResource({{"ProductName", "Kesh launcher"}, {"FileVersion", "4.5.6.7"}})}});
}

// The files a game maker has at hand, and <name> in an argument for the path
// of each.
class Workshop {
public:
    // Each Write puts a file in m_folder and its returned path is kept under the key that Fill
    // later matches as <key>; keys for paths that must not exist, such as missing and out, get
    // only Path and are never written.
    Workshop() {
        m_paths["launcher"] = m_folder.Write("launcher.exe", Launcher());
        m_paths["image"] = m_folder.Write("program.dat", image::test::FullProgram().Write());
        m_paths["readme"] = m_folder.Write("readme.txt", Bytes("read me"));
        // A DLL whose export is not the compressor export, carried as an ordinary entry in every
        // build.
        m_paths["core"] = m_folder.Write("core.dll", test::MakeDll({"?Cls@@YAXXZ"}));
        // Exports pack::kCompressorExport, which is what the DecompressorAfterABareCompress row
        // expects the tool to recognise as a decompressor.
        m_paths["decompressor"] = m_folder.Write("my.dll", test::MakeDll({pack::kCompressorExport}));
        // Lists that name each other 100 times over: 4 MiB and more in all.
        std::string lines;
        // wide1.txt names wide2.txt 100 times, and wide2.txt names wide3.txt 100 times, so
        // wide3.txt's 500 bytes are counted 100 × 100 = 10,000 times: 5,000,000 bytes, more than 4
        // MiB (4,194,304). That is what ResponseFilesTooLargeInAll expects the tool to refuse.
        for (int i = 0; i < 100; ++i) lines += "@" + m_folder.Path("wide2.txt") + "\n";
        m_paths["wide"] = m_folder.Write("wide1.txt", Bytes(lines));
        lines.clear();
        for (int i = 0; i < 100; ++i) lines += "@" + m_folder.Path("wide3.txt") + "\n";
        m_folder.Write("wide2.txt", Bytes(lines));
        m_folder.Write("wide3.txt", Bytes(std::string(499, 'x') + "\n"));
        // Same name as readme.txt but in capitals, for the NamesClashByCase row.
        m_paths["other"] = m_folder.Write("other/README.TXT", Bytes("another"));
        // Write creates media/title.png; the path it returns is replaced on the next line by the
        // folder's own path, which is what --media takes.
        m_paths["media"] = m_folder.Write("media/title.png", Bytes("png"));
        m_paths["media"] = m_folder.Path("media");
        // The folder is taken from the written file's parent; its TITLE.PNG differs from media's
        // title.png only in case, which MediaFoldersClash relies on.
        m_paths["media2"] = fs::path(m_folder.Write("media2/TITLE.PNG", Bytes("PNG"))).parent_path().u8string();
        // Starts the way a PNG image does but carries the .ico name, for the PngRenamedIco row.
        m_paths["png"] = m_folder.Write("picture.ico", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13});
        m_paths["missing"] = m_folder.Path("missing.ico");
        // Only a path: every row of the mistake table checks that this file is still absent
        // afterwards.
        m_paths["out"] = m_folder.Path("game.exe");
        // Used as a prefix written straight before a name, as in <dir>b.exe or <dir>nope.txt, for
        // paths inside the folder that are built on the fly.
        m_paths["dir"] = m_folder.Path("");
        // The full paths of the two clashing media files, as the MediaFoldersClash message quotes
        // them.
        m_paths["media/title"] = (fs::u8path(m_paths["media"]) / "title.png").u8string();
        m_paths["media2/title"] = (fs::u8path(m_paths["media2"]) / "TITLE.PNG").u8string();
        // The second line of loop.txt names loop.txt itself, for the ResponseFileNamesItself row.
        m_paths["loop"] = m_folder.Write("loop.txt", Bytes("list\n@" + m_folder.Path("loop.txt") + "\n"));
        // A chain of lists, each naming the next, one deeper than is followed.
        for (int i = 9; i >= 1; --i) {
            const std::string next = i == 9 ? "list" : "@" + m_folder.Path("deep" + std::to_string(i + 1) + ".txt");
            m_folder.Write("deep" + std::to_string(i) + ".txt", Bytes(next + "\n"));
        }
        m_paths["deep"] = m_folder.Path("deep1.txt");
    }

    // Each <name> replaced by its path; "<build>" stands for the options
    // every build needs.
    std::vector<std::string> Args(const std::vector<std::string>& typed) const {
        // A "<build>" token must come first, because its expansion starts with the command word
        // build. Every other token is passed through Fill on its own, so one argument can hold
        // several tokens.
        std::vector<std::string> args;
        for (const std::string& t : typed) {
            if (t == "<build>") {
                for (const char* a : {"build", "--launcher", "<launcher>", "--image", "<image>", "--output", "<out>",
                                      "orvelcore.dll=<core>"}) {
                    args.push_back(Fill(a));
                }
            } else {
                args.push_back(Fill(t));
            }
        }
        return args;
    }
    // Tokens keep their angle brackets when matched, so <media> does not match inside <media2> or
    // <media/title>. The std::map gives the keys in sorted order, and every occurrence of each
    // token is replaced. The text is taken by value, so the caller's string is left unchanged.
    std::string Fill(std::string text) const {
        for (const auto& [name, path] : m_paths) {
            const std::string token = "<" + name + ">";
            for (size_t at = text.find(token); at != std::string::npos; at = text.find(token)) {
                text.replace(at, token.size(), path);
            }
        }
        return text;
    }
    // Tests use this to write extra files beside the workshop's own and to read what a run
    // produced.
    const ToolFolder& Folder() const { return m_folder; }

private:
    ToolFolder m_folder{"keshpack_command_line_test"};
    // Keyed by the bare name, without brackets.
    std::map<std::string, std::string> m_paths;
};

TEST(KeshpackCommandLine, EachMistakeIsAnsweredInWordsWithItsExitCode) {
    const Workshop w;
    // One row per slip. args use the Workshop's <name> tokens; code is the exit code the run must
    // give; each string in words must appear in the error text after Fill has replaced its tokens.
    const struct {
        const char* mistake;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> words;  // <name> for a path
    } cases[] = {
        {"OutputGivenAnOptionAsItsValue",
         {"build", "--launcher", "<launcher>", "--image", "<image>", "--output", "--media", "<media>"},
         kExitUsage,
         {"--output needs a value; got the option --media", "--output=VALUE"}},
        {"ShortOutputGivenAnOptionAsItsValue",
         {"build", "--launcher", "<launcher>", "--image", "<image>", "-o", "--media", "<media>"},
         kExitUsage,
         {"-o (--output) needs a value; got the option --media"}},
        {"ValuedOptionLast", {"build", "--launcher", "<launcher>", "--image"}, kExitUsage, {"--image needs a value"}},
        {"UnknownShortOption", {"<build>", "-x"}, kExitUsage, {"unknown option -x", "goes after --"}},
        {"UnknownLongOptionWithAValue", {"<build>", "--frobnicate=1"}, kExitUsage, {"unknown option --frobnicate"}},
        {"ShortAliasOfAnOptionTheCommandLacks",
         {"list", "-o", "<out>"},
         kExitUsage,
         {"keshpack: list takes no -o (--output); build does"}},
        {"AnOptionOfAnotherCommand",
         {"verify", "<out>", "--to", "<dir>x"},
         kExitUsage,
         {"verify takes no --to; extract does"}},
        {"QuietForDump",
         {"dump", "<out>", "-q"},
         kExitUsage,
         {"dump takes no -q (--quiet); build, list, extract and verify do"}},
        {"QuietAndVerboseForBuild",
         {"<build>", "-q", "-v"},
         kExitUsage,
         {"-q (--quiet) and -v (--verbose) contradict each other"}},
        {"QuietAndVerboseForList",
         {"list", "<out>", "--quiet", "-v"},
         kExitUsage,
         {"-q (--quiet) and -v (--verbose) contradict each other"}},
        {"QuietAndVerboseForExtract",
         {"extract", "<out>", "--to", "<dir>x", "-v", "-q"},
         kExitUsage,
         {"-q (--quiet) and -v (--verbose) contradict each other"}},
        {"QuietAndVerboseForVerify",
         {"verify", "<out>", "--verbose", "--quiet"},
         kExitUsage,
         {"-q (--quiet) and -v (--verbose) contradict each other"}},
        {"VersionTakesNothing",
         {"--version", "<out>"},
         kExitUsage,
         {"keshpack --version takes nothing after it (got \"<out>\")"}},
        {"ExtractIntoAFolderWithoutTo",
         {"extract", "<out>", "<dir>x9"},
         kExitUsage,
         {"expected one file, got two (\"<out>\" and \"<dir>x9\"): to extract into the folder \"<dir>x9\", give --to "
          "<dir>x9"}},
        {"ExtractWithoutTo",
         {"extract", "<out>"},
         kExitUsage,
         {"missing --to: give the folder to write the entries into, as --to FOLDER"}},
        {"ListTwoFiles",
         {"list", "<out>", "<readme>"},
         kExitUsage,
         {"expected one file, got 2 (\"<out>\" and \"<readme>\"): give one at a time"}},
        {"DecompressorAfterABareCompress",
         {"<build>", "--compress", "<decompressor>"},
         kExitUsage,
         {"\"<decompressor>\" follows --compress and is a decompressor, but --compress takes no value: to compress "
          "with it, write --compress=<decompressor>; to carry it as a file, put it before --compress"}},
        {"CompressWithAnEmptyValue",
         {"<build>", "--compress="},
         kExitUsage,
         {"--compress= names no decompressor: give --compress=PATH.dll"}},
        {"CompressGivenTwice",
         {"<build>", "--compress=<decompressor>", "--compress"},
         kExitUsage,
         {"--compress is given twice: give it once"}},
        {"BuildVersionWithoutADetail",
         {"<build>", "--version"},
         kExitUsage,
         {"build --version needs NAME=VALUE, and is now spelt --detail NAME=VALUE; keshpack --version alone shows the "
          "tool's version"}},
        {"NameOver255Characters",
         {"<build>", std::string(256, 'n') + "=<readme>"},
         kExitUsage,
         {"refused: the name \"nnnn",
          "\" (from \"<readme>\") has 256 characters in code page 1252: an entry's name, its "
          "folders included, holds at most 255"}},
        {"AnEmptyName", {"<build>", "=<readme>"}, kExitUsage, {"refused: an empty name \"\" (from \"<readme>\")"}},
        {"FlagGivenAValue", {"<build>", "--no-checksum=yes"}, kExitUsage, {"--no-checksum takes no value"}},
        {"SecondImage", {"<build>", "--image", "<readme>"}, kExitUsage, {"--image is given twice", "give it once"}},
        {"SecondOutputAsItsShortAlias", {"<build>", "-o", "<dir>b.exe"}, kExitUsage, {"--output is given twice"}},
        {"SecondLauncher", {"<build>", "--launcher=<image>"}, kExitUsage, {"--launcher is given twice"}},
        {"SecondCodepage",
         {"<build>", "--codepage", "1252", "--codepage=1250"},
         kExitUsage,
         {"--codepage is given twice (\"1252\" and \"1250\")"}},
        {"SecondIcon", {"<build>", "--icon", "<png>", "--icon", "<png>"}, kExitUsage, {"--icon is given twice"}},
        {"SecondMode", {"<build>", "--mode", "run", "--mode", "media"}, kExitUsage, {"--mode is given twice"}},
        {"SecondCoreValue",
         {"<build>", "--core-value", "1", "--core-value", "2"},
         kExitUsage,
         {"--core-value is given twice"}},
        {"SecondTo", {"extract", "<out>", "--to", "<dir>a", "--to", "<dir>b"}, kExitUsage, {"--to is given twice"}},
        {"RepeatedDetail",
         {"<build>", "--detail", "ProductName=Moon", "--detail", "productname=Sun"},
         kExitUsage,
         {"--detail ProductName is given twice (\"Moon\" and \"Sun\")", "give each detail once"}},
        {"RepeatedDetailInBothSpellings",
         {"<build>", "--detail", "ProductName=Moon", "--version", "ProductName=Sun"},
         kExitUsage,
         {"--detail ProductName is given twice (\"Moon\" and \"Sun\")"}},
        {"IconIsMissing",
         {"<build>", "--icon", "<missing>"},
         kExitProblems,
         {"--icon", "\"<missing>\"", kNoSuchFile, ".ico file"}},
        {"IconIsAFolder",
         {"<build>", "--icon", "<media>"},
         kExitProblems,
         {"the icon \"<media>\" is a folder", "give --icon an .ico file"}},
        {"PngRenamedIco",
         {"<build>", "--icon=<png>"},
         kExitUsage,
         {"\"<png>\"", "it is a PNG image", "not an icon file (.ico)", "icotool -c", "any icon editor"}},
        {"MediaIsAFile",
         {"<build>", "--media", "<readme>"},
         kExitProblems,
         {"--media \"<readme>\" is a file, not a folder", "give --media the folder", "as FILE"}},
        {"MediaIsMissing",
         {"<build>", "--media", "<dir>nowhere"},
         kExitProblems,
         {"cannot read the folder \"<dir>nowhere\"", "give --media an existing folder"}},
        {"FolderGivenAsFile",
         {"<build>", "<media>"},
         kExitProblems,
         {"the file \"<media>\" is a folder", "give --media \"<media>\""}},
        {"SameNameTwice",
         {"<build>", "<readme>", "<readme>"},
         kExitUsage,
         {"two entries are named \"readme.txt\" (from \"<readme>\") and \"readme.txt\" (from \"<readme>\")",
          "rename one"}},
        {"NamesClashByCase",
         {"<build>", "<readme>", "<other>"},
         kExitUsage,
         {"two entries are named \"readme.txt\" (from \"<readme>\") and \"README.TXT\" (from \"<other>\")",
          "differ only in case"}},
        {"MediaFoldersClash",
         {"<build>", "--media", "<media>", "--media", "<media2>"},
         kExitUsage,
         {"\"media\\title.png\" (from \"<media/title>\")", "\"media\\TITLE.PNG\" (from \"<media2/title>\")",
          "--exclude"}},
        {"ExcludeWithoutMedia", {"<build>", "--exclude", "*.psd"}, kExitUsage, {"--exclude", "give --media DIR"}},
        {"OverwriteAndSkipExistingTogether",
         {"extract", "<out>", "--to", "<dir>x", "--overwrite", "--skip-existing"},
         kExitUsage,
         {"give --overwrite or --skip-existing, not both"}},
        {"ResponseFileMissing",
         {"build", "@<dir>nope.txt"},
         kExitProblems,
         {"@<dir>nope.txt", "list of arguments", kNoSuchFile}},
        {"ResponseFileIsAFolder", {"@<media>"}, kExitProblems, {"@<media>", "cannot be read"}},
        {"ResponseFileNamesItself", {"@<loop>"}, kExitUsage, {"\"<loop>\" names itself through @", "remove that line"}},
        {"ResponseFilesNestedTooDeep",
         {"@<deep>"},
         kExitUsage,
         {"deep9.txt\" is nested 8 response files deep", "at most 8"}},
        {"ResponseFilesTooLargeInAll",
         {"@<wide>"},
         kExitUsage,
         {"the response files hold more than 4 MiB in all, counting a list again each time one names it",
          "wide3.txt\"): a list that names another many times", "name each list once"}},
    };
    // Each row runs against the same Workshop, so it relies on no earlier row having written a
    // file. The checks at the end of the loop confirm this.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mistake);
        // Fill is applied to the typed words, so the paths in the expected messages match the
        // paths the tool was given.
        const ToolRun run = Keshpack(w.Args(c.args));
        EXPECT_EQ(run.code, c.code) << run.err;
        for (const std::string& words : c.words) EXPECT_TRUE(Contains(run.err, w.Fill(words))) << run.err;
        // A refusal must also say that nothing was written. Every other usage error must point to
        // --help, except rows whose first typed argument is a response file; the check reads the
        // typed argument, before Fill.
        if (Contains(run.err, "keshpack: refused: ")) {
            EXPECT_TRUE(Contains(run.err, "keshpack: nothing was written")) << run.err;
        } else if (c.code == kExitUsage && c.args[0][0] != '@') {
            EXPECT_TRUE(Contains(run.err, "--help shows the usage")) << run.err;
        }
        ExpectNoRuntimeText(run);
        // No row may get as far as writing: not the build output, not the second output from
        // SecondOutputAsItsShortAlias, and not a file named after an option.
        EXPECT_FALSE(fs::exists(w.Fill("<out>"))) << "nothing is written";
        EXPECT_FALSE(fs::exists(w.Fill("<dir>b.exe")));
        // Guards the OutputGivenAnOptionAsItsValue rows: if --output took --media as its value, a
        // file with that name could appear.
        EXPECT_FALSE(fs::exists(w.Fill("<dir>--media"))) << "an option was taken as the output's name";
    }
}

// The parser itself: what each habit gives the command.
TEST(KeshpackCommandLine, OptionsAsArchiversTakeThem) {
    // Four groups, as the expectations below sort them. --output and --image land in options;
    // --media and --detail land in repeated; --quiet, --verbose and --external are plain flags;
    // --compress is a flag when alone and an option when written with =. The aliases -o and -q are
    // resolved by the parser itself, since this set holds only long names.
    const OptionSet taken = {
        {"--output", "--image"}, {"--media", "--detail"}, {"--quiet", "--verbose", "--external"}, {"--compress"}};
    // options holds single-valued options; repeated holds values in the order given; flags holds
    // flags present; operands holds the remaining arguments. The command word in args[0] never
    // shows up in any of them.
    const struct {
        const char* why;
        std::vector<std::string> args;
        std::map<std::string, std::string> options;
        std::map<std::string, std::vector<std::string>> repeated;
        std::set<std::string> flags;
        std::vector<std::string> operands;
    } cases[] = {
        {"--opt=VALUE and --opt VALUE alike",
         {"build", "--output=a.exe", "--image", "p.dat"},
         {{"--output", "a.exe"}, {"--image", "p.dat"}},
         {},
         {},
         {}},
        {"an empty value after = is kept", {"build", "--output="}, {{"--output", ""}}, {}, {}, {}},
        {"only the first = splits", {"build", "--detail=Comments=a=b"}, {}, {{"--detail", {"Comments=a=b"}}}, {}, {}},
        {"a value starting with - through =",
         {"build", "--output=--odd.exe", "--image=-p.dat"},
         {{"--output", "--odd.exe"}, {"--image", "-p.dat"}},
         {},
         {},
         {}},
        {"short aliases", {"build", "-o", "g.exe", "-q"}, {{"--output", "g.exe"}}, {}, {"--quiet"}, {}},
        {"repeated options in order",
         {"build", "--media", "b", "x", "--media=a", "--detail", "ProductName=M"},
         {},
         {{"--media", {"b", "a"}}, {"--detail", {"ProductName=M"}}},
         {},
         {"x"}},
        {"a flag that may name a value, alone: what follows is a file",
         {"build", "--compress", "orvelcore.dll"},
         {},
         {},
         {"--compress"},
         {"orvelcore.dll"}},
        {"a flag that may name a value, with =", {"build", "--compress=z.dll"}, {{"--compress", "z.dll"}}, {}, {}, {}},
        {"-- ends the options",
         {"build", "--external", "--", "-x", "--output", "--", "@list"},
         {},
         {},
         {"--external"},
         {"-x", "--output", "--", "@list"}},
        {"a lone - is a name", {"build", "-"}, {}, {}, {}, {"-"}},
    };
    // Each expected map or set is compared whole, so a stray entry in any of the four fails the
    // row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Arguments a = ParseArguments(c.args, taken);
        EXPECT_EQ(a.options, c.options);
        EXPECT_EQ(a.repeated, c.repeated);
        EXPECT_EQ(a.flags, c.flags);
        EXPECT_EQ(a.operands, c.operands);
    }
    // -h stops parsing with HelpAsked. After -- it is an operand like any other name, so nothing
    // is thrown.
    EXPECT_THROW(ParseArguments({"build", "-h"}, taken), HelpAsked);
    EXPECT_NO_THROW(ParseArguments({"build", "--", "-h"}, taken));
}

// The entry names that list prints, each on a line "SIZE  NAME".
std::vector<std::string> EntryNames(const std::string& exe) {
    // Reports a failed list through EXPECT and still parses whatever was printed. The regex keeps
    // only lines of optional spaces, digits, exactly two spaces and a name, so totals and
    // "version:" lines are skipped. For example, "   12  media\title.png" gives "media\title.png".
    const ToolRun list = Keshpack({"list", exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    std::vector<std::string> names;
    std::istringstream lines(list.out);
    std::string line;
    const std::regex entry(R"(^ *[0-9]+  (.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, entry)) names.push_back(m[1]);
    }
    return names;
}

TEST(KeshpackCommandLine, ResponseFilesDoubleDashAndEqualsBuildTheSameGame) {
    const Workshop w;
    const ToolFolder& f = w.Folder();
    // The leading dash means this file can be named only after "--", which inner.txt supplies.
    f.Write("-dash.txt", Bytes("dash"));
    // CRLF line ends, empty lines, a list inside a list, "--" inside a list.
    // Comments and blank lines, indented or not, carry no argument; a # after
    // "--" too (a file named so is written ./#name).
    f.Write("inner.txt", Bytes("--output\r\n" + f.Path("game.exe") + "\r\n\r\n  # the game's core\r\norvelcore.dll=" +
                               f.Path("core.dll") + "\n \t \n--\r\n#\r\n-dash.txt=" + f.Path("-dash.txt") + "\r\n"));
    // The command word itself comes from the list, after a comment line. The indented
    // "#--media=nowhere" must be skipped, or the missing folder would fail the build. inner.txt is
    // pulled in last, so its "--" also covers the arguments typed after the @.
    f.Write("build.txt", Bytes("# a build, one argument a line\nbuild\r\n\r\n--launcher=" + f.Path("launcher.exe") +
                               "\r\n--image\r\n" + f.Path("program.dat") + "\r\n\t#--media=nowhere\r\n--media=" +
                               f.Path("media") + "\r\n@" + f.Path("inner.txt") + "\r\n"));
    // After the list's "--", an option is a name too.
    const ToolRun run = Keshpack({"@" + f.Path("build.txt"), "--verbose=" + f.Path("readme.txt")});
    ASSERT_EQ(run.code, kExitOk) << run.err;
    // As this expectation fixes, the named files come in the order given and the media entry comes
    // after them.
    EXPECT_EQ(EntryNames(f.Path("game.exe")), (std::vector<std::string>{"_virtual.dat", "orvelcore.dll", "-dash.txt",
                                                                        "--verbose", "media\\title.png"}));
    // A response file for another command.
    f.Write("list.txt", Bytes("list\n" + f.Path("game.exe") + "\n"));
    // The list's first line, list, picks the command, so the @ argument alone is the whole command
    // line.
    const ToolRun list = Keshpack({"@" + f.Path("list.txt")});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    // Five entries, the same five as in the names checked above.
    EXPECT_TRUE(Contains(list.out, "5 entries")) << list.out;
}

TEST(KeshpackCommandLine, QuietAndVerboseAreAcceptedWhereThereIsSomethingToSay) {
    const Workshop w;
    // Order matters: the first row builds <out>, which the list, extract and verify rows then
    // read.
    const std::vector<std::string> runs[] = {
        {"<build>", "-q", "<readme>"},
        {"build", "--launcher", "<launcher>", "--image", "<image>", "--verbose", "-o", "<dir>v.exe",
         "orvelcore.dll=<core>"},
        {"list", "<out>", "--quiet"},
        {"list", "<out>", "-v"},
        {"extract", "<out>", "--to", "<dir>o", "-q"},
        {"verify", "<out>", "--verbose"},
        {"verify", "<out>", "-q"},
    };
    for (const std::vector<std::string>& args : runs) {
        // Every row has at least three arguments, so args[2] is always there.
        SCOPED_TRACE(args[0] + " " + args[2]);
        const ToolRun run = Keshpack(w.Args(args));
        EXPECT_EQ(run.code, kExitOk) << run.err;
    }
}

TEST(KeshpackCommandLine, SeveralMediaFoldersExcludesAndTheSystemsOwnFiles) {
    const Workshop w;
    const ToolFolder& f = w.Folder();
    for (const char* name : {"art/hero.png", "art/hero.psd", "art/Thumbs.db", "art/.git/HEAD",
                             "art/.git/objects/ab/cdef", "art/drafts/old.png", "art/DESKTOP.INI"}) {
        f.Write(name, Bytes(name));
    }
    for (const char* name : {"sound/hit.wav", "sound/.DS_Store", "sound/raw/hit.wav", "sound/music/theme.ogg",
                             "sound/music/raw/theme.wav"}) {
        f.Write(name, Bytes(name));
    }
    // Files from both media folders land flat under media\, as in media\hero.png and
    // media\hit.wav. --exclude=drafts comes after --media <dir>sound yet still leaves out
    // art/drafts/old.png, so each exclude applies to every media folder. *.PSD still matches
    // hero.psd, whatever the case.
    const ToolRun run = Keshpack(
        w.Args({"<build>", "--media", "<dir>art", "--exclude", "*.PSD", "--media", "<dir>sound", "--exclude=drafts",
                "--exclude", "music/**/*.wav", "--exclude", "raw/*.wav", "--exclude", "nothing*.txt"}));
    ASSERT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(EntryNames(w.Fill("<out>")), (std::vector<std::string>{"_virtual.dat", "orvelcore.dll", "media\\hero.png",
                                                                     "media\\hit.wav", "media\\music\\theme.ogg"}));
    // Five system files: Thumbs.db, DESKTOP.INI, .git/HEAD, .git/objects/ab/cdef and .DS_Store.
    // Four excluded files: hero.psd, drafts/old.png, sound/raw/hit.wav and music/raw/theme.wav.
    EXPECT_TRUE(Contains(run.out,
                         "left out 5 system files (Thumbs.db, desktop.ini, .DS_Store, .git); --exclude left "
                         "out 4 files"))
        << run.out;
    EXPECT_TRUE(Contains(run.err, "warning: --exclude nothing*.txt left out no file")) << run.err;

    // Drives MediaFilter directly. The Keep results are ignored; only the per-rule counts that
    // Rules reports afterwards are checked.
    const MediaFilter counted = [&] {
        MediaFilter filter({"*.psd", "drafts", "music/**/*.wav", "raw/*.wav"});
        for (const char* relative : {"hero.psd", "drafts/a/b.png", "music/raw/x.wav", "music/x.wav", "raw/y.wav",
                                     "a/raw/y.wav", "a/Thumbs.DB", ".git/x", "a/.GIT/y", "keep.git"}) {
            filter.Keep(relative);
        }
        return filter;
    }();
    std::map<std::string, size_t> perRule;
    // Keyed by rule text, so the built-in system rules and the --exclude rules are compared
    // together, each with its own count.
    for (const LeftOutFiles& rule : counted.Rules()) perRule[rule.rule] = rule.files;
    // Eight of the ten paths are counted: a/Thumbs.DB (case ignored), .git/x and a/.GIT/y (but not
    // keep.git), hero.psd, drafts/a/b.png (a folder name covers all under it), music/raw/x.wav and
    // music/x.wav (** also matches no folder), and raw/y.wav. a/raw/y.wav and keep.git are kept.
    // Rules that matched nothing still appear with 0.
    const std::map<std::string, size_t> expected = {{"Thumbs.db", 1},
                                                    {"desktop.ini", 0},
                                                    {".DS_Store", 0},
                                                    {".git", 2},
                                                    {"--exclude *.psd", 1},
                                                    {"--exclude drafts", 1},
                                                    {"--exclude music/**/*.wav", 2},
                                                    {"--exclude raw/*.wav", 1}};
    EXPECT_EQ(perRule, expected) << "a path pattern is anchored at the media folder; ** crosses folders, * not";
}

TEST(KeshpackCommandLine, GlobsMatchAsWindowsNamesDo) {
    // Rows that pin the separator rules: * and ? never cross a /, ** does and may match zero
    // folders, and a backslash in a pattern matches a /. Matching ignores case, as Hero.PSD shows.
    const struct {
        std::string pattern;
        std::string text;
        bool matches;
    } cases[] = {
        {"*.psd", "Hero.PSD", true},
        {"*.psd", "art/hero.psd", false},
        {"**.psd", "art/hero.psd", true},
        {"art/*", "art/a/b", false},
        {"art/**", "art/a/b", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "ab", false},
        {"**/b", "b", true},
        {"h?t.wav", "hit.wav", true},
        {"h?t.wav", "ht.wav", false},
        {"?", "/", false},
        {"?.txt", "\xC3\xA9.txt", true},
        {"art\\*.png", "art/x.png", true},
        {"", "", true},
        {"*", "", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false},
    };
    // The ? row on the two-byte escape expects that sequence to count as one character. The last
    // row has eight stars, text of 200 a's and no b, and must answer false.
    for (const auto& c : cases) {
        EXPECT_EQ(GlobMatches(c.pattern, c.text), c.matches) << c.pattern << " against " << c.text;
    }
}

// Builds one game with readme.txt and three media files, so it holds six entries, counting the two
// that every build carries. The extract tests count against these six.
struct ExtractBench {
    Workshop w;
    std::string game;
    ExtractBench() {
        const ToolFolder& f = w.Folder();
        f.Write("pack/media/a.txt", Bytes("a"));
        f.Write("pack/media/b.txt", Bytes("b"));
        f.Write("pack/media/c.txt", Bytes("c"));
        const ToolRun run = Keshpack(w.Args({"<build>", "<readme>", "--media", "<dir>pack/media"}));
        // The build is checked with EXPECT; a failure is reported and the test goes on with a game
        // that may be missing.
        EXPECT_EQ(run.code, kExitOk) << run.err;
        game = w.Fill("<out>");
    }
    // Reads a file relative to the workshop folder as text, for comparing contents after an
    // extract.
    std::string Text(const std::string& name) const {
        const std::vector<uint8_t> b = w.Folder().Read(name);
        return std::string(b.begin(), b.end());
    }
};

TEST(KeshpackCommandLine, ExtractReplacesNothingUnlessTold) {
    ExtractBench b;
    const ToolFolder& f = b.w.Folder();
    // Two of the six entries already exist with different contents; every extract below must treat
    // them according to its option.
    f.Write("out/readme.txt", Bytes("mine"));
    f.Write("out/media/b.txt", Bytes("mine too"));

    // With no option, one existing file is enough to refuse the whole extract. The message names
    // the first clash and counts the other ("and 1 more").
    const ToolRun refused = Keshpack({"extract", b.game, "--to", f.Path("out")});
    EXPECT_EQ(refused.code, kExitProblems);
    EXPECT_TRUE(Contains(
        refused.err, "\"" + (fs::u8path(f.Path("out")) / "readme.txt").u8string() + "\" is already there (and 1 more"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "give --overwrite")) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "or --skip-existing")) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "nothing was written")) << refused.err;
    EXPECT_FALSE(fs::exists(f.Path("out/_virtual.dat"))) << "nothing is written before the check";
    EXPECT_FALSE(fs::exists(f.Path("out/media/a.txt")));
    EXPECT_EQ(b.Text("out/readme.txt"), "mine");
    ExpectNoRuntimeText(refused);

    // 6 entries minus the 2 already there gives 4 written. Both kept files must keep their own
    // contents.
    const ToolRun kept = Keshpack({"extract", b.game, "--to", f.Path("out"), "--skip-existing"});
    EXPECT_EQ(kept.code, kExitOk) << kept.err;
    EXPECT_TRUE(Contains(kept.out, "4 entries written")) << kept.out;
    EXPECT_TRUE(Contains(kept.out, "2 already there kept (--skip-existing)")) << kept.out;
    EXPECT_EQ(b.Text("out/readme.txt"), "mine");
    EXPECT_EQ(b.Text("out/media/b.txt"), "mine too");
    EXPECT_EQ(b.Text("out/media/a.txt"), "a");

    // The --to= spelling is used here; all six are written again and the two clashing files get
    // the game's contents.
    const ToolRun replaced = Keshpack({"extract", b.game, "--to=" + f.Path("out"), "--overwrite"});
    EXPECT_EQ(replaced.code, kExitOk) << replaced.err;
    EXPECT_TRUE(Contains(replaced.out, "6 entries written")) << replaced.out;
    EXPECT_EQ(b.Text("out/readme.txt"), "read me");
    EXPECT_EQ(b.Text("out/media/b.txt"), "b");

    // Into an empty folder no option is needed.
    EXPECT_EQ(Keshpack({"extract", b.game, "--to", f.Path("fresh")}).code, kExitOk);
    EXPECT_EQ(b.Text("fresh/media/c.txt"), "c");
}

#ifndef _WIN32
// A link planted in the folder extracted into, at an entry's name or in
// place of one of its folders, never sends the entry elsewhere: the link at
// the name is replaced by the entry, a linked folder is refused.
TEST(KeshpackCommandLine, ExtractNeverWritesThroughALinkInTheFolder) {
    ExtractBench b;
    const ToolFolder& f = b.w.Folder();
    const std::string victim = f.Write("victim.txt", Bytes("keep me"));
    fs::create_directories(f.Path("out"));
    fs::create_directories(f.Path("elsewhere"));
    // The link stands at readme.txt's place and points at victim.txt, outside the extract folder.
    fs::create_symlink(victim, f.Path("out/readme.txt"));
    fs::create_directory_symlink(f.Path("elsewhere"), f.Path("out/media"));

    // Even with --overwrite, the run ends with problems because of the linked media folder. The
    // link at readme.txt is still replaced by a real file, so victim.txt keeps its text.
    const ToolRun run = Keshpack({"extract", b.game, "--to", f.Path("out"), "--overwrite"});
    EXPECT_EQ(run.code, kExitProblems) << run.err;
    EXPECT_EQ(b.Text("victim.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(f.Path("out/readme.txt"))));
    EXPECT_EQ(b.Text("out/readme.txt"), "read me");
    EXPECT_TRUE(fs::is_empty(f.Path("elsewhere"))) << "nothing written through the linked folder";
    // The three media entries fail for the one cause and are reported together, naming the first
    // of them.
    EXPECT_TRUE(Contains(run.err, "3 entries not written (the first \"media\\a.txt\"): \"" +
                                      (fs::u8path(f.Path("out")) / "media").u8string() +
                                      "\" is a link, which extract does not follow"))
        << run.err;

    // A dangling link counts as a file that is there: refused unless told.
    fs::remove(f.Path("out/readme.txt"));
    // The link points at a file that does not exist. std::filesystem::remove on the folder link
    // below deletes only the link, so extract can create a real media folder.
    fs::create_symlink(f.Path("nowhere.txt"), f.Path("out/readme.txt"));
    fs::remove(f.Path("out/media"));
    const ToolRun refused = Keshpack({"extract", b.game, "--to", f.Path("out")});
    EXPECT_EQ(refused.code, kExitProblems);
    EXPECT_TRUE(Contains(refused.err, "is already there")) << refused.err;
    // Neither the refusal nor the --overwrite run may create the link's target: the link is
    // replaced, not followed.
    EXPECT_FALSE(fs::exists(f.Path("nowhere.txt")));
    EXPECT_EQ(Keshpack({"extract", b.game, "--to", f.Path("out"), "--overwrite"}).code, kExitOk);
    EXPECT_FALSE(fs::exists(f.Path("nowhere.txt")));
    EXPECT_EQ(b.Text("out/readme.txt"), "read me");
}
#endif

TEST(KeshpackCommandLine, EntriesThatFailForOneCauseAreReportedOnce) {
    ExtractBench b;
    const ToolFolder& f = b.w.Folder();
    // A file where the media folder should be: none of the three can be written.
    f.Write("out/media", Bytes("in the way"));
    const ToolRun run = Keshpack({"extract", b.game, "--to", f.Path("out"), "--overwrite"});
    EXPECT_EQ(run.code, kExitProblems);
    // The three entries outside media are written: the build's two plus readme.txt.
    EXPECT_TRUE(Contains(run.out, "3 entries written")) << run.out;
    EXPECT_TRUE(Contains(run.err,
                         "problem: 3 entries not written (the first \"media\\a.txt\"): cannot create the "
                         "folder \"" +
                             (fs::u8path(f.Path("out")) / "media").u8string() + "\""))
        << run.err;
    // Counts every "problem:" in the error text; exactly one line must cover all three failed
    // entries.
    size_t lines = 0;
    for (size_t at = run.err.find("problem:"); at != std::string::npos; at = run.err.find("problem:", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << run.err;
    ExpectNoRuntimeText(run);
}

// A game is named after its file, whatever details are given: the others are
// not the launcher's, but the file version stays, and the names not given
// are the game's.
TEST(KeshpackCommandLine, PartialVersionDetailsKeepTheFileVersionAndNameTheGame) {
    const struct {
        const char* why;
        std::vector<std::string> versions;
        uint32_t fileHigh, fileLow;
        std::map<std::string, std::u16string> strings;
    } cases[] = {
        {"no details given: the launcher's would name the launcher",
         {},
         0x00040005,
         0x00060007,
         {{"ProductName", u"game"},
          {"FileDescription", u"game"},
          {"FileVersion", u"4.5.6.7"},
          {"OriginalFilename", u"game.exe"}}},
        {"only a product name",
         {"ProductName=Moon Rover"},
         0x00040005,
         0x00060007,
         {{"ProductName", u"Moon Rover"},
          {"FileDescription", u"game"},
          {"FileVersion", u"4.5.6.7"},
          {"OriginalFilename", u"game.exe"}}},
        {"a file version and an original name given",
         {"FileVersion=2.1", "OriginalFilename=rover.exe", "CompanyName=Orbit"},
         0x00020001,
         0,
         {{"ProductName", u"game"},
          {"FileDescription", u"game"},
          {"FileVersion", u"2.1"},
          {"OriginalFilename", u"rover.exe"},
          {"CompanyName", u"Orbit"}}},
        {"a description given: the product name is still the file's",
         {"FileDescription=A rover game"},
         0x00040005,
         0x00060007,
         {{"ProductName", u"game"},
          {"FileDescription", u"A rover game"},
          {"FileVersion", u"4.5.6.7"},
          {"OriginalFilename", u"game.exe"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh Workshop for each row, so each build starts from the same files and writes
        // game.exe anew.
        const Workshop w;
        std::vector<std::string> args = w.Args({"<build>"});
        for (const std::string& v : c.versions) args.insert(args.end(), {"--detail", v});
        const ToolRun run = Keshpack(args);
        ASSERT_EQ(run.code, kExitOk) << run.err;
        const std::vector<uint8_t> exe = w.Folder().Read("game.exe");
        pack::Trailer trailer;
        // The trailer's packOffset marks where the pack starts. The bytes before it are the
        // launcher part of the game, whose resources are read next.
        ASSERT_EQ(pack::ReadTrailer(exe.data(), exe.size(), trailer), pack::Result::Ok);
        const std::vector<uint8_t> launcher(exe.begin(), exe.begin() + trailer.packOffset);
        std::vector<Resource> resources;
        ASSERT_EQ(ReadResources(launcher.data(), launcher.size(), resources), ResourceResult::Ok);
        const Resource* version = nullptr;
        // If several version resources were present, the last one is the one checked.
        for (const Resource& r : resources) {
            if (r.type == ResourceName::Number(kResourceVersion)) version = &r;
        }
        ASSERT_NE(version, nullptr);
        const VersionInfo info = ParseVersion(version->data);
        EXPECT_EQ(info.fixed[2], c.fileHigh);
        EXPECT_EQ(info.fixed[3], c.fileLow);
        EXPECT_EQ(info.strings, c.strings);
    }
}

// build --version NAME=VALUE, the old spelling of --detail, still sets the
// detail, and says how it is spelt now.
TEST(KeshpackCommandLine, TheOldSpellingOfDetailStillWorksWithAWarning) {
    const Workshop w;
    const ToolRun run = Keshpack(w.Args({"<build>", "OrvelSetupDebug.dll=<core>", "--version", "ProductName=Moon Rover",
                                         "--detail", "CompanyName=Orbit"}));
    ASSERT_EQ(run.code, kExitOk) << run.err;
    // Compared whole, so the old spelling must give exactly this one warning and nothing else on
    // the error stream.
    EXPECT_EQ(run.err,
              "warning: build --version NAME=VALUE is now spelt --detail NAME=VALUE, so that it does not read like "
              "keshpack --version (the tool's version); the old spelling still works: write --detail\n");
    // list prints the version details as "version: NAME = \"VALUE\"" lines; both spellings must
    // have taken effect.
    const ToolRun list = Keshpack(w.Args({"list", "<out>"}));
    EXPECT_TRUE(Contains(list.out, "version: ProductName = \"Moon Rover\"\n")) << list.out;
    EXPECT_TRUE(Contains(list.out, "version: CompanyName = \"Orbit\"\n")) << list.out;
}

// An output that Windows would not start, or where the launcher would not
// look for its pack, is built, with a warning that says what to name it.
TEST(KeshpackCommandLine, AnOutputNotNamedAsWindowsAndTheLauncherWantIsWarnedOf) {
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* output;
        // When empty, the run's error text must be empty as a whole, not just free of this
        // warning.
        std::string warning;  // empty: none
    } cases[] = {
        {"no extension",
         {"-o", "<dir>MyGame"},
         "MyGame",
         "warning: the game is written as \"MyGame\", and Windows starts a program only from a name that ends in "
         ".exe: players would have to rename it; name the output GAME.exe\n"},
        {"an archive's extension",
         {"-o", "<dir>MyGame.zip"},
         "MyGame.zip",
         "warning: the game is written as \"MyGame.zip\""},
        {"EXE in capitals", {"-o", "<dir>MYGAME.EXE"}, "MYGAME.EXE", ""},
        {"an external pack not named .pck",
         {"--external", "-o", "<dir>MyGame.dat"},
         "MyGame.dat",
         "warning: the external pack is written as \"MyGame.dat\", but the launcher looks for it as GAME.pck beside "
         "GAME.exe: name the output GAME.pck, or GAME.exe to have build write the launcher beside it\n"},
        {"an external pack named .PCK", {"--external", "-o", "<dir>MyGame.PCK"}, "MyGame.PCK", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Workshop w;
        // <build> is not used here, since it would fix the output to <out>; each row supplies its
        // own -o.
        std::vector<std::string> typed = {"build", "--image", "<image>", "orvelcore.dll=<core>",
                                          "OrvelSetupDebug.dll=<core>"};
        // Rows that start with --external are built without --launcher.
        if (c.args[0] != "--external") typed.insert(typed.end(), {"--launcher", "<launcher>"});
        typed.insert(typed.end(), c.args.begin(), c.args.end());
        const ToolRun run = Keshpack(w.Args(typed));
        EXPECT_EQ(run.code, kExitOk) << run.err;
        // A warning never stops the build: the file must exist under the name given, whatever its
        // extension.
        EXPECT_TRUE(fs::exists(w.Folder().Path(c.output)));
        if (c.warning.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(Contains(run.err, c.warning)) << run.err;
        }
    }
}

TEST(KeshpackCommandLine, TheHelpTellsTheHabits) {
    // Each phrase must appear in the help output. "lines that start\nwith # are skipped" includes
    // the line break, so it also fixes where the help wraps that sentence.
    const ToolRun help = Keshpack({"--help"});
    for (const char* words : {"--opt=VALUE", "After -- every argument is a file", "@LIST", "-o is --output",
                              "--exclude GLOB", "Thumbs.db", "--overwrite", "--skip-existing", "[--media DIR]...",
                              "The game is named after its file", "[--detail NAME=VALUE]...",
                              "[--compress[=COMPRESS.dll]]", "--as-invoker", "lines that start\nwith # are skipped",
                              "-v --verbose (not both)", "--core-value N (default", "--mode N writes the number N"}) {
        EXPECT_TRUE(Contains(help.out, words)) << words;
    }
}

}  // namespace
}  // namespace kesh::keshpack
