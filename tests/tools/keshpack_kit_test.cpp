// The pack tool as a kit: the launcher.exe and compress.dll beside it stand
// in for --launcher and a bare --compress, and --version names the tool's
// version and the launcher's. Whether the kit's files are beside this test
// program depends on the build folder, so each case checks the answer for
// what is there.
#include <gtest/gtest.h>

#include <filesystem>

#include "kesh_version.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tests/tools/pe_builder.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/game/build_plan.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/pe/version_details.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

// Only regular files count, so a folder named like a kit file is not taken for it; u8path keeps
// non-ASCII build folders intact.
bool IsThere(const std::string& path) { return fs::is_regular_file(fs::u8path(path)); }

TEST(KeshpackKit, TheExecutablePathIsThisProgram) {
    const std::string self = ExecutablePath();
    EXPECT_TRUE(IsThere(self)) << self;
    // The stem is the test target's name, so this fails if the test binary is renamed, which shows
    // that ExecutablePath gives this program and not the working folder.
    EXPECT_EQ(fs::u8path(self).stem().u8string(), "tools_keshpack_test");
    // Comparing as paths, not strings, lets separators differ between what PathBesideExecutable
    // builds and what parent_path gives.
    EXPECT_EQ(fs::u8path(PathBesideExecutable("launcher.exe")), fs::u8path(self).parent_path() / "launcher.exe");
}

// --compress is a flag: alone it means the kit's compress.dll, whatever
// follows it; only --compress=PATH names another decompressor.
TEST(KeshpackKit, CompressAloneTakesTheOneBesideTheToolAndOnlyAnEqualsNamesAnother) {
    const std::string kit = PathBesideExecutable(kKitCompressName);
    // Every case starts from this full build line, so only the extra arguments decide what
    // compress and the operands become.
    const std::vector<std::string> base = {"build", "--launcher", "l.exe", "--image", "p.dat", "--output", "g.exe"};
    const struct {
        const char* why;
        std::vector<std::string> extra;
        // A null here means the kit's compress.dll is expected, or a refusal when it is absent.
        const char* compress;  // nullptr: the kit's
        // The arguments left as files of the pack; a bare --compress never takes the next
        // argument, so "orvelcore.dll" lands here.
        std::vector<std::string> operands;
    } cases[] = {
        {"a library named with =", {"--compress=z/my.dll"}, "z/my.dll", {}},
        {"the extension in capitals", {"--compress=MY.DLL", "a.txt"}, "MY.DLL", {"a.txt"}},
        {"a library after it is a file of the pack",
         {"--compress", "orvelcore.dll", "a.txt"},
         nullptr,
         {"orvelcore.dll", "a.txt"}},
        {"the last argument", {"a.txt", "--compress"}, nullptr, {"a.txt"}},
        {"before another option", {"--compress", "--media", "m"}, nullptr, {}},
        {"before --icon, which branding takes first", {"--compress", "--icon", "g.ico"}, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // A named library parses whether or not the kit file exists; a bare --compress can only be
        // checked against the kit when compress.dll is really beside the test.
        if (c.compress != nullptr || IsThere(kit)) {
            const BuildOptions o = ParseBuildOptions(args);
            EXPECT_EQ(o.compress, c.compress != nullptr ? std::string(c.compress) : kit);
            // With "--media m", m is taken by --media, so no operands remain.
            EXPECT_EQ(o.files, c.operands);
            continue;
        }
        // Without the kit, a bare --compress must throw UsageError from parsing itself, before any
        // file is opened.
        try {
            ParseBuildOptions(args);
            ADD_FAILURE() << "a missing compress.dll beside the tool was not refused";
        } catch (const UsageError& e) {
            // The message quotes the exact place looked at, so the user can tell which folder
            // lacked compress.dll.
            EXPECT_EQ(std::string(e.what()), "missing --compress: no compress.dll beside keshpack at " + Quote(kit) +
                                                 "; give --compress=COMPRESS.dll");
        }
    }
}

TEST(KeshpackKit, BuildWithoutLauncherTakesTheOneBesideTheTool) {
    ToolFolder f;
    const std::string kit = PathBesideExecutable(kKitLauncherName);
    // The image holds arbitrary text because the launcher is settled before the image is read.
    const std::string image = f.Write("p.dat", Bytes("not read before the launcher is chosen"));
    const std::vector<std::string> args = {"build", "--image", image, "--output", f.Path("g.exe")};
    if (IsThere(kit)) {
        EXPECT_EQ(ParseBuildOptions(args).launcher, kit);
    } else {
        // The whole tool is run here, not just the parser, to check the exit code and the help
        // hint that the tool appends to the usage error.
        const ToolRun run = Keshpack(args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_EQ(run.err, "keshpack: missing --launcher: no launcher.exe beside keshpack at " + Quote(kit) +
                               "; give --launcher LAUNCHER.exe\n(keshpack build --help shows the usage)\n");
    }
    const std::vector<std::string> external = {"build", "--external", "--image", image, "--output", f.Path("g.pck")};
    // --external turns the launcher off, so this holds whether or not the kit's launcher exists.
    EXPECT_EQ(ParseBuildOptions(external).launcher, "") << "an external pack needs no launcher";
}

TEST(KeshpackKit, VersionNamesTheToolAndTheLauncherBesideIt) {
    const std::string kit = PathBesideExecutable(kKitLauncherName);
    const ToolRun run = Keshpack({"--version"});
    EXPECT_EQ(run.code, kExitOk);
    EXPECT_EQ(run.err, "");
    // With the kit present, the launcher's version resource is expected to carry
    // KESH_VERSION_RESOURCE_TEXT, the same build's numbers, in both fields.
    const std::string launcher =
        IsThere(kit) ? "launcher " + Quote(kit) +
                           ": FileVersion " KESH_VERSION_RESOURCE_TEXT ", ProductVersion " KESH_VERSION_RESOURCE_TEXT
                           "\n"
                     : "launcher: no launcher.exe found beside keshpack (looked at " + Quote(kit) + ")\n";
    // The macro joins the literals at compile time; the launcher line is then added as a
    // std::string.
    EXPECT_EQ(run.out, "keshpack " KESH_VERSION_TEXT "\n" + launcher);
}

TEST(KeshpackKit, UnknownCommandsPointToTheGeneralHelpWhichNamesVersion) {
    // One misspelt option and one unknown command; both must end with the general help hint, not a
    // command's own.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--verzion"}, {"pack", "a.exe"}}) {
        const ToolRun run = Keshpack(args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_TRUE(Contains(run.err, "\n(keshpack --help shows the usage)\n")) << run.err;
    }
    const ToolRun help = Keshpack({"--help"});
    EXPECT_EQ(help.code, kExitOk);
    // The general help must name --version, which is where the hint sends users.
    EXPECT_TRUE(Contains(help.out, "keshpack --version")) << help.out;
}

std::vector<uint8_t> ProgramWithVersion(const std::vector<uint8_t>& version) {
    // Wraps the bytes as the one version resource, numbered 1 in language 1033, of an otherwise
    // bare program.
    return test::MakeProgram({{ResourceName::Number(kResourceVersion), ResourceName::Number(1), 1033, 0, version}});
}

TEST(VersionDetails, TheNumbersOfAVersionResourceAndWhyThereAreNone) {
    // The good resource is the base; each copy below changes one spot so that exactly one check
    // should fail.
    const std::vector<uint8_t> good =
        WriteVersionResource({{"FileVersion", "1.2.3.4"}, {"ProductVersion", "5.6.7.8"}, {"ProductName", "Moon"}});
    std::vector<uint8_t> wrongKey = good;
    wrongKey[6] = 'W';
    std::vector<uint8_t> wrongSignature = good;
    wrongSignature[40] ^= 1;
    std::vector<uint8_t> longerThanItsBytes = good;
    // Bytes 0 and 1 read as a little-endian 16-bit length give 65535, far past the resource's real
    // size.
    longerThanItsBytes[0] = 0xFF;
    longerThanItsBytes[1] = 0xFF;
    const std::vector<uint8_t> cutInTheNumbers(good.begin(), good.begin() + 60);
    std::vector<uint8_t> claimsLessThanTheNumbers = good;
    // A stated length of 60 ends inside the fixed numbers, like the cut copy just above but with
    // all bytes present.
    claimsLessThanTheNumbers[0] = 60;
    claimsLessThanTheNumbers[1] = 0;
    // In the largest-numbers case only FileVersion is written, yet ProductVersion is expected to
    // match it.
    const struct {
        const char* why;
        std::vector<uint8_t> image;
        std::string said;
    } cases[] = {
        {"file and product numbers", ProgramWithVersion(good), "FileVersion 1.2.3.4, ProductVersion 5.6.7.8"},
        {"the largest numbers", ProgramWithVersion(WriteVersionResource({{"FileVersion", "65535.0.65535.1"}})),
         "FileVersion 65535.0.65535.1, ProductVersion 65535.0.65535.1"},
        {"another root key", ProgramWithVersion(wrongKey), "no version details: its version resource is damaged"},
        {"no fixed part", ProgramWithVersion(wrongSignature), "no version details: its version resource is damaged"},
        {"a length past the bytes", ProgramWithVersion(longerThanItsBytes),
         "no version details: its version resource is damaged"},
        {"cut inside the numbers", ProgramWithVersion(cutInTheNumbers),
         "no version details: its version resource is damaged"},
        {"a length that ends inside the numbers", ProgramWithVersion(claimsLessThanTheNumbers),
         "no version details: its version resource is damaged"},
        {"an empty resource", ProgramWithVersion({}), "no version details: its version resource is damaged"},
        {"no version resource", test::MakeProgram({}), "no version details: it has no version resource"},
        {"not a program", Bytes("MZ only"), "no version details: not a Windows program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Only the start is compared, so DescribeImageVersion may add text after the expected
        // part.
        EXPECT_EQ(DescribeImageVersion(c.image).substr(0, c.said.size()), c.said);
    }
}

}  // namespace
}  // namespace kesh::keshpack
