// What build and extract print: one summary line each, the warning of a
// compression that does not pay, --quiet and --verbose, and the staging
// files that a build leaves to nobody.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/tools/keshpack_output_support.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tools/keshpack/system/progress.h"
#include "tools/keshpack/system/staged_output.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

using test::BuildInputs;
using test::RandomBytes;

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Names in the folder that are not the given ones: what a build left behind.
std::vector<std::string> Leftovers(const ToolFolder& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(folder.Path("")))) {
        const std::string name = e.path().filename().u8string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) names.push_back(name);
    }
    return names;
}

TEST(KeshpackOutput, SizesAreWrittenInTheLargestUnitThatKeepsThemUnder1024) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        // 1023.95 KiB would round to "1024.0 KiB": the last byte below it, and it.
        {1048524, "1023.9 KiB"},
        {1048525, "1.0 MiB"},
        {uint64_t{812} << 20, "812.0 MiB"},
        {uint64_t{1} << 30, "1.0 GiB"},
        {0xFFFFFFFFull, "4.0 GiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// Each build ends with one line on stdout and nothing on stderr: the
// output, its entries, the files' size and the game's, how it was made, and
// the time.
TEST(KeshpackOutput, BuildEndsWithOneSummaryLine) {
    const struct {
        const char* why;
        std::vector<std::string> options;
        const char* line;  // after the output's path
        const char* output = "game.exe";
        const char* summarised = "game.exe";  // the path the line starts with
    } cases[] = {
        {"a plain game",
         {},
         R"(: 4 entries, 2\.0 MiB of files in a 2\.0 MiB game, mode 0 \(run\), code page 1252, \d+\.\d s\n)"},
        {"a media export",
         {"--mode", "media"},
         R"(: 4 entries, 2\.0 MiB of files in a 2\.0 MiB game, mode 1 \(media export\), code page 1252, \d+\.\d s\n)"},
        {"a compressed game: the stream of zeros is a few KiB",
         {"--compress=DLL"},
         R"(: 4 entries, 2\.0 MiB of files in a \d+\.\d KiB game \(0 %\), compressed, mode 0 \(run\), code page 1252, \d+\.\d s\n)"},
        {"an external pack file",
         {"--external"},
         R"(: 4 entries, 2\.0 MiB of files in a 2\.0 MiB pack, external pack file, code page 1252, \d+\.\d s\n)",
         "game.pck",
         "game.pck"},
        {"an external pack file beside its launcher",
         {"--external", "--launcher", "LAUNCHER"},
         R"(: 4 entries, 2\.0 MiB of files in a 2\.0 MiB pack, external pack file beside the launcher .*game\.exe, code page 1252, \d+\.\d s\n)",
         "game.exe",
         "game.pck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ToolFolder f;
        const BuildInputs in(f);
        const std::string zeros = f.Write("zeros.bin", std::vector<uint8_t>(size_t{2} << 20, 0));
        const std::string out = f.Path(c.output), summarised = f.Path(c.summarised);
        std::vector<std::string> args = {"build", "--image", in.image, "--output", out, zeros};
        const std::vector<std::string> libraries = in.Libraries();
        args.insert(args.end(), libraries.begin(), libraries.end());
        if (c.options.empty() || c.options[0] != "--external") args.insert(args.end(), {"--launcher", in.launcher});
        for (const std::string& o : c.options) {
            args.push_back(o == "--compress=DLL" ? "--compress=" + in.dll : o == "LAUNCHER" ? in.launcher : o);
        }
        const ToolRun build = Keshpack(args);
        ASSERT_EQ(build.code, kExitOk) << build.err;
        EXPECT_EQ(build.err, "");
        EXPECT_EQ(Lines(build.out), 1u) << build.out;
        ASSERT_EQ(build.out.substr(0, summarised.size()), summarised) << build.out;
        EXPECT_TRUE(std::regex_match(build.out.substr(summarised.size()), std::regex(c.line))) << build.out;
    }
}

// Compression that saves less than 5 % of the entries' bytes costs every
// start more than it saves the download: said, and the game still built.
TEST(KeshpackOutput, CompressWarnsWhenItSavesLessThanFivePercent) {
    const size_t mib = size_t{1} << 20;
    auto mixed = [&](size_t zeros) {
        std::vector<uint8_t> bytes = RandomBytes(mib);
        bytes.resize(mib + zeros, 0);
        return bytes;
    };
    const struct {
        const char* why;
        std::vector<uint8_t> data;
        const char* warning;  // null: none
    } cases[] = {
        {"random bytes: their blocks are stored, and the index costs a few bytes", RandomBytes(mib),
         "warning: --compress saved nothing: "},
        {"2 % zeros save about 2 %", mixed(mib / 50), "warning: --compress saved only "},
        {"10 % zeros save about 9 %", mixed(mib / 10), nullptr},
        {"zeros save nearly all", std::vector<uint8_t>(mib, 0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ToolFolder f;
        const BuildInputs in(f);
        const ToolRun build =
            Keshpack(in.Args(f.Path("game.exe"), {"--compress=" + in.dll, f.Write("data.bin", c.data)}));
        ASSERT_EQ(build.code, kExitOk) << build.err;
        EXPECT_TRUE(Contains(build.out, "compressed")) << build.out;
        if (c.warning == nullptr) {
            EXPECT_EQ(build.err, "");
        } else {
            EXPECT_TRUE(Contains(build.err, c.warning)) << build.err;
            EXPECT_TRUE(Contains(build.err,
                                 "every player pays the decompression at each start of the game: "
                                 "build without --compress\n"))
                << build.err;
            EXPECT_EQ(Lines(build.err), 1u) << build.err;
        }
    }
}

// --quiet leaves errors only: no warning (of the plan or of compression),
// no summary; --verbose lists each entry as it is written, then the summary.
TEST(KeshpackOutput, QuietPrintsNothingButErrorsAndVerboseListsEachEntry) {
    ToolFolder f;
    const BuildInputs in(f);
    const std::string random = f.Write("random.bin", RandomBytes(3000));
    // A name long enough to be warned of below a player's temp folder.
    const std::string longName = std::string(200, 'n') + ".txt=" + f.Write("notes.txt", Bytes("notes"));
    const std::string game = f.Path("game.exe");
    const std::string out = f.Path("out");
    const size_t image = image::test::FullProgram().Write().size();
    const auto row = [](uint64_t size, const std::string& name) {
        const std::string digits = std::to_string(size);
        return std::string(12 - digits.size(), ' ') + digits + "  " + name + "\n";
    };
    const uint64_t core = fs::file_size(fs::u8path(in.core));
    const std::string listed = row(image, "_virtual.dat") + row(core, "orvelcore.dll") +
                               row(core, "OrvelSetupDebug.dll") + row(3000, "random.bin");
    const struct {
        const char* why;
        std::vector<std::string> args;
        std::string out;  // all of stdout; empty: nothing, "…" a prefix
        std::string err;
    } cases[] = {
        {"build -q", in.Args(game, {"-q", "--compress=" + in.dll, random, longName}), "", ""},
        {"build --quiet", in.Args(game, {"--quiet", "--compress=" + in.dll, random, longName}), "", ""},
        {"extract -q", {"extract", game, "--to", out, "-q"}, "", ""},
        {"build --verbose, compressed: the decompressor first",
         in.Args(game, {"--verbose", random, "--compress=" + in.dll}),
         "         " + std::to_string(fs::file_size(fs::u8path(in.dll))) + "  compress.dll\n" + listed, ""},
        {"build -v", in.Args(game, {"-v", random}), listed, ""},
        {"extract --verbose", {"extract", game, "--to", out, "--verbose", "--overwrite"}, listed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ToolRun run = Keshpack(c.args);
        EXPECT_EQ(run.code, kExitOk) << run.err;
        EXPECT_EQ(run.err, c.err);
        if (c.out.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            // The list, then the summary line.
            EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
            EXPECT_EQ(Lines(run.out), Lines(c.out) + 1) << run.out;
        }
    }
    const ToolRun both = Keshpack(in.Args(game, {"-q", "-v", random}));
    EXPECT_EQ(both.code, kExitUsage);
    EXPECT_TRUE(Contains(both.err, "-q (--quiet) and -v (--verbose) contradict each other: give one of them"))
        << both.err;
}

TEST(KeshpackOutput, ExtractEndsWithOneLineOfEntriesBytesAndTime) {
    ToolFolder f;
    const BuildInputs in(f);
    const std::string game = f.Path("game.exe");
    ASSERT_EQ(Keshpack(in.Args(game, {f.Write("a.bin", std::vector<uint8_t>(size_t{3} << 20, 'a'))})).code, kExitOk);
    const std::string out = f.Path("out");
    const ToolRun extract = Keshpack({"extract", game, "--to", out});
    EXPECT_EQ(extract.code, kExitOk) << extract.err;
    EXPECT_EQ(extract.err, "");
    EXPECT_EQ(Lines(extract.out), 1u) << extract.out;
    EXPECT_TRUE(Contains(extract.out, "4 entries written to " + out + " (3.0 MiB, ")) << extract.out;
    EXPECT_TRUE(std::regex_search(extract.out, std::regex(R"(, \d+\.\d s\)\n$)"))) << extract.out;
}

// A build writes under a staging name beside its output and leaves nothing
// else, over an old game as well.
TEST(KeshpackOutput, ABuildLeavesOnlyItsOutput) {
    ToolFolder f;
    const BuildInputs in(f);
    const std::string game = f.Path("game.exe");
    const std::vector<std::string> inputs = {"launcher.exe", "program.dat", "core.bin",
                                             "compress.dll", "data.bin",    "game.exe"};
    f.Write("data.bin", Bytes("first"));
    ASSERT_EQ(Keshpack(in.Args(game, {f.Path("data.bin")})).code, kExitOk);
    const std::vector<uint8_t> first = f.Read("game.exe");
    f.Write("data.bin", Bytes("second build"));
    ASSERT_EQ(Keshpack(in.Args(game, {f.Path("data.bin")})).code, kExitOk);
    EXPECT_NE(f.Read("game.exe"), first);
    EXPECT_EQ(Leftovers(f, inputs), std::vector<std::string>{});
}

}  // namespace
}  // namespace kesh::keshpack
