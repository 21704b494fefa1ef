// The pack tool in-process: build a game executable, list, extract, verify and
// dump it; the command line's errors; verify naming each fault in words.
#include "tools/keshpack/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"
#include "pack/pack_writer.h"
#include "tests/image/image_test_support.h"
#include "testkit/byte_file.h"
#include "testkit/scratch_folder.h"
#include "tests/tools/pe_builder.h"
#include "tools/keshpack/pe_exports.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

ToolRun Keshpack(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    ToolRun run;
    run.code = RunKeshpack(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A scratch folder of one case, with the tool's inputs and outputs in it.
class Folder {
public:
    std::string Path(const std::string& name) const { return m_scratch.Path(name); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        fs::create_directories(fs::path(Path(name)).parent_path());
        testkit::WriteBytes(Path(name), bytes);
        return Path(name);
    }
    std::vector<uint8_t> Read(const std::string& name) const { return testkit::ReadBytes(Path(name)); }

private:
    testkit::ScratchFolder m_scratch{"keshpack_test"};
};

const std::vector<uint8_t> kLauncher = Bytes("MZ a stand-in for launcher.exe");

struct Game {
    Folder folder;
    std::string exe;
};

// launcher + _virtual.dat + two files + a media folder of two files.
void BuildGame(Game& g, const std::vector<std::string>& extra = {}) {
    const std::string launcher = g.folder.Write("launcher.exe", kLauncher);
    const std::string image = g.folder.Write("program.dat", image::test::FullProgram().Write());
    const std::string readme = g.folder.Write("readme.txt", Bytes("read me"));
    const std::string dll = g.folder.Write("core.bin", test::MakeDll({"?Cls@@YAXXZ"}));
    g.folder.Write("media/title.png", Bytes("png"));
    g.folder.Write("media/sound/hit.wav", Bytes("wave!"));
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
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = Keshpack(args);
    ASSERT_EQ(run.code, kExitOk) << run.err;
}

std::vector<std::string> EntryNames(const std::vector<uint8_t>& exe, pack::Trailer& trailer) {
    EXPECT_EQ(pack::ReadTrailer(exe.data(), exe.size(), trailer), pack::Result::Ok);
    std::vector<std::string> names;
    pack::WalkEntries(exe.data() + trailer.packOffset, exe.size() - 16 - trailer.packOffset,
                      [&](const pack::EntryView& e) {
                          names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
                          return true;
                      });
    return names;
}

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
         "1 to 255 characters"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--launcher", f.Path("missing.exe")},
         kExitProblems,
         "cannot open"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--external", "--mode", "1"},
         kExitUsage,
         "--external writes no trailer"},
        {{"build", "--image", image, "--output", f.Path("o.exe"), "--frobnicate"}, kExitUsage, "unknown option"},
        {{"list"}, kExitUsage, "expected one file"},
        {{"list", "a", "b"}, kExitUsage, "expected one file"},
        {{"list", f.Path("missing.exe")}, kExitProblems, "cannot open"},
        {{"extract", image}, kExitUsage, "missing --to"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Keshpack(c.args);
        EXPECT_EQ(run.code, c.code) << c.words << "\n" << run.err;
        EXPECT_TRUE(Contains(run.err, c.words)) << c.words << "\n" << run.err;
    }
}

TEST(Keshpack, BuildWritesTheLauncherThenTheEntriesInOrder) {
    Game g;
    BuildGame(g, {"--mode", "media"});
    const std::vector<uint8_t> exe = g.folder.Read("game.exe");
    ASSERT_GT(exe.size(), kLauncher.size());
    EXPECT_TRUE(std::equal(kLauncher.begin(), kLauncher.end(), exe.begin()));
    pack::Trailer trailer;
    const std::vector<std::string> names = EntryNames(exe, trailer);
    EXPECT_EQ(trailer.packOffset, kLauncher.size());
    EXPECT_EQ(trailer.mode, pack::kModeMediaExport);
    EXPECT_EQ(trailer.coreValue, 0xC0FFEEu);
    const std::vector<std::string> expected = {"_virtual.dat", "readme.txt", "orvelcore.dll", "media\\sound\\hit.wav",
                                               "media\\title.png"};
    EXPECT_EQ(names, expected);
}

TEST(Keshpack, ListExtractVerifyAndDumpAGame) {
    Game g;
    BuildGame(g);
    const ToolRun list = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    EXPECT_TRUE(Contains(list.out, "appended pack at offset " + std::to_string(kLauncher.size()) +
                                       ", mode 0 (run), "
                                       "core value 12648430 (0x00C0FFEE)"))
        << list.out;
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    EXPECT_TRUE(Contains(list.out, std::to_string(image.size()) + "  _virtual.dat")) << list.out;
    EXPECT_TRUE(Contains(list.out, "5  media\\sound\\hit.wav")) << list.out;
    EXPECT_TRUE(Contains(list.out, "5 entries")) << list.out;

    const ToolRun extract = Keshpack({"extract", g.exe, "--to", g.folder.Path("out")});
    EXPECT_EQ(extract.code, kExitOk) << extract.err;
    EXPECT_EQ(g.folder.Read("out/_virtual.dat"), image);
    EXPECT_EQ(g.folder.Read("out/readme.txt"), Bytes("read me"));
    EXPECT_EQ(g.folder.Read("out/media/sound/hit.wav"), Bytes("wave!"));
    EXPECT_EQ(g.folder.Read("out/orvelcore.dll"), test::MakeDll({"?Cls@@YAXXZ"}));

    const ToolRun verify = Keshpack({"verify", g.exe});
    EXPECT_EQ(verify.code, kExitOk) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "no problems found"));
    // The other library is not carried: said, but not a problem.
    EXPECT_TRUE(Contains(verify.out, "\"OrvelSetupDebug.dll\" is not carried in the pack")) << verify.out;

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

TEST(Keshpack, CompressedAndExternalPacksList) {
    Game g;
    const std::string dll = g.folder.Write("compress.dll", Bytes("MZ decompressor"));
    BuildGame(g, {"--compress", dll});
    const ToolRun list = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    EXPECT_TRUE(Contains(list.out, "compressed: ")) << list.out;
    EXPECT_TRUE(Contains(list.out, "15  compress.dll")) << list.out;
    EXPECT_TRUE(Contains(list.out, "7  readme.txt")) << list.out;
    EXPECT_TRUE(Contains(list.out, "6 entries")) << list.out;
    const ToolRun verify = Keshpack({"verify", g.exe});
    EXPECT_EQ(verify.code, kExitOk) << verify.err;

    const std::string pck = g.folder.Path("game.pck");
    const ToolRun build = Keshpack(
        {"build", "--external", "--image", g.folder.Path("program.dat"), "--output", pck, g.folder.Path("readme.txt")});
    ASSERT_EQ(build.code, kExitOk) << build.err;
    const std::vector<uint8_t> bytes = g.folder.Read("game.pck");
    pack::Trailer trailer;
    EXPECT_EQ(pack::ReadTrailer(bytes.data(), bytes.size(), trailer), pack::Result::NotAPack);
    const ToolRun external = Keshpack({"list", pck});
    EXPECT_EQ(external.code, kExitOk) << external.err;
    EXPECT_TRUE(Contains(external.out, "without trailer")) << external.out;
    EXPECT_TRUE(Contains(external.out, "2 entries")) << external.out;
}

// verify names the exact fault of each damaged image, and fails.
TEST(Keshpack, VerifyNamesEachImageFault) {
    Folder f;
    const std::string launcher = f.Write("launcher.exe", kLauncher);
    int n = 0;
    for (const auto& d : image::test::DamagedImages()) {
        SCOPED_TRACE(d.why);
        const std::string image = f.Write("damaged" + std::to_string(n) + ".dat", d.bytes);
        const std::string exe = f.Path("damaged" + std::to_string(n++) + ".exe");
        ASSERT_EQ(Keshpack({"build", "--launcher", launcher, "--image", image, "--output", exe}).code, kExitOk);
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

TEST(Keshpack, VerifyTakesSeveralFilesAndReportsEachUnderItsName) {
    Folder f;
    const std::string good = f.Write("good.dat", image::test::FullProgram().Write());
    const auto damaged = image::test::DamagedImages();
    const std::string bad = f.Write("bad.dat", damaged.back().bytes);
    const ToolRun run = Keshpack({"verify", good, f.Path("missing.exe"), bad});
    EXPECT_EQ(run.code, kExitProblems);
    EXPECT_TRUE(Contains(run.out, good + ": no problems found")) << run.out;
    EXPECT_TRUE(Contains(run.err, f.Path("missing.exe") + ": cannot open")) << run.err;
    EXPECT_TRUE(Contains(run.err, bad + ": 1 problem\nproblem: program image: " + damaged.back().words)) << run.err;
    EXPECT_EQ(Keshpack({"verify", good, good}).code, kExitOk);
    EXPECT_EQ(Keshpack({"verify"}).code, kExitUsage);
}

TEST(Keshpack, VerifyReportsEveryFaultOfOneImage) {
    image::ExeImage image = image::test::FullProgram().Build();
    image.references[0].offset = 100000;
    image.references[1].type = 9;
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
        BuildGame(g, {"OrvelSetupDebug.dll=" + plugin});
        const ToolRun verify = Keshpack({"verify", g.exe});
        EXPECT_EQ(verify.code, c.code) << verify.err;
        EXPECT_TRUE(Contains(verify.out + verify.err, c.words)) << verify.out << verify.err;
    }
}

TEST(Keshpack, VerifyNamesPackFaults) {
    const std::vector<uint8_t> image = image::test::FullProgram().Write();
    const pack::FileEntry dat{"_virtual.dat", image};
    const pack::FileEntry other{"readme.txt", Bytes("x")};
    auto appended = [](const std::vector<uint8_t>& packBytes) { return pack::AppendPack(kLauncher, packBytes, 0, 0); };
    std::vector<uint8_t> badOffset = appended(pack::WriteEntries({dat}));
    StoreU32(badOffset.data() + badOffset.size() - 4, static_cast<uint32_t>(badOffset.size()));
    std::vector<uint8_t> gap = pack::WriteEntries({dat});
    gap.insert(gap.end(), {1, 2, 3});
    std::vector<uint8_t> cut = pack::WriteEntries({dat, other});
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
        EXPECT_EQ(list.code, c.structural ? kExitProblems : kExitOk);
    }
}

TEST(Keshpack, ExtractSkipsNamesThatLeaveTheFolder) {
    Folder f;
    const std::vector<uint8_t> exe = pack::AppendPack(
        kLauncher,
        pack::WriteEntries({{"_virtual.dat", Bytes("i")}, {"..\\up.txt", Bytes("u")}, {"ok.txt", Bytes("k")}}), 0, 0);
    const std::string path = f.Write("game.exe", exe);
    const ToolRun run = Keshpack({"extract", path, "--to", f.Path("out/inner")});
    EXPECT_EQ(run.code, kExitProblems);
    EXPECT_TRUE(Contains(run.err, "\"..\\up.txt\" not written")) << run.err;
    EXPECT_EQ(f.Read("out/inner/ok.txt"), Bytes("k"));
    EXPECT_FALSE(fs::exists(f.Path("out/up.txt")));
}

TEST(PeExports, NamesAndDamage) {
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
    test::Put32(huge, 0x200 + 24, 0x40000000);
    EXPECT_EQ(ReadExportNames(huge.data(), huge.size(), names), PeResult::Damaged);
}

}  // namespace
}  // namespace kesh::keshpack
