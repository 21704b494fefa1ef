// keshpack.exe itself, started as a Windows process: build a game executable
// from the real launcher.exe, then list, extract and verify it, and verify
// every damaged image in one run. Four process starts in all.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/launch_process_win32.h"
#include "testkit/scratch_folder.h"
#include "tests/image/image_test_support.h"

namespace {

using kesh::testkit::ReadBytes;
using kesh::testkit::ScratchFolder;
using kesh::testkit::WriteBytes;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

struct Result {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Starts keshpack.exe with the arguments, its output into two files.
Result Keshpack(const ScratchFolder& s, const std::string& arguments) {
    kesh::testkit::LaunchOptions options;
    options.program = kesh::testkit::KeshpackPath();
    options.commandLine = arguments;
    options.outputFile = s.Path("stdout.txt");
    options.errorFile = s.Path("stderr.txt");
    options.timeoutMs = INFINITE;
    Result result;
    const kesh::testkit::LaunchResult run = kesh::testkit::LaunchAndWait(options);
    if (run.started) {
        result.exitCode = run.exitCode;
    } else {
        ADD_FAILURE() << "cannot start " << options.program << " " << arguments << " (" << GetLastError() << ")";
    }
    result.out = kesh::testkit::ReadText(options.outputFile);
    result.err = kesh::testkit::ReadText(options.errorFile);
    return result;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KeshpackExe, BuildListExtractAndVerifyAGameExecutable) {
    const ScratchFolder s("keshpack_wine");
    const std::vector<uint8_t> image = kesh::image::test::FullProgram().Write();
    WriteBytes(s.Path("program.dat"), image);
    WriteBytes(s.Path("Readme.txt"), Bytes("read me"));
    CreateDirectoryA(s.Path("media").c_str(), nullptr);
    WriteBytes(s.Path("media\\title.png"), Bytes("png bytes"));
    const std::string launcher = kesh::testkit::LauncherPath();
    const std::string game = s.Path("my game.exe");

    const Result build =
        Keshpack(s, "build --launcher " + Quoted(launcher) + " --image " + Quoted(s.Path("program.dat")) +
                        " --output " + Quoted(game) + " --core-value 77 --media " + Quoted(s.Path("media")) + " " +
                        Quoted(s.Path("Readme.txt")));
    ASSERT_EQ(build.exitCode, 0u) << build.err;
    const std::vector<uint8_t> launcherBytes = ReadBytes(launcher);
    const std::vector<uint8_t> exe = ReadBytes(game);
    ASSERT_FALSE(launcherBytes.empty());
    ASSERT_GT(exe.size(), launcherBytes.size());
    EXPECT_TRUE(std::equal(launcherBytes.begin(), launcherBytes.end(), exe.begin()));
    kesh::pack::Trailer trailer;
    ASSERT_EQ(kesh::pack::ReadTrailer(exe.data(), exe.size(), trailer), kesh::pack::Result::Ok);
    EXPECT_EQ(trailer.packOffset, launcherBytes.size());
    EXPECT_EQ(trailer.coreValue, 77u);
    EXPECT_EQ(trailer.mode, kesh::pack::kModeRun);

    const Result list = Keshpack(s, "list " + Quoted(game));
    EXPECT_EQ(list.exitCode, 0u) << list.err;
    EXPECT_TRUE(Contains(
        list.out, "appended pack at offset " + std::to_string(launcherBytes.size()) + ", mode 0 (run), core value 77"))
        << list.out;
    EXPECT_TRUE(Contains(list.out, std::to_string(image.size()) + "  _virtual.dat")) << list.out;
    EXPECT_TRUE(Contains(list.out, "7  Readme.txt")) << list.out;
    EXPECT_TRUE(Contains(list.out, "9  media\\title.png")) << list.out;

    const Result extract = Keshpack(s, "extract " + Quoted(game) + " --to " + Quoted(s.Path("out")));
    EXPECT_EQ(extract.exitCode, 0u) << extract.err;
    EXPECT_EQ(ReadBytes(s.Path("out\\_virtual.dat")), image);
    EXPECT_EQ(ReadBytes(s.Path("out\\Readme.txt")), Bytes("read me"));
    EXPECT_EQ(ReadBytes(s.Path("out\\media\\title.png")), Bytes("png bytes"));

    // The good game and every damaged image, in one run.
    std::string files = Quoted(game);
    const auto damaged = kesh::image::test::DamagedImages();
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string path = s.Path("damaged" + std::to_string(i) + ".dat");
        WriteBytes(path, damaged[i].bytes);
        files += " " + Quoted(path);
    }
    const Result verify = Keshpack(s, "verify " + files);
    EXPECT_EQ(verify.exitCode, 1u);
    EXPECT_TRUE(Contains(verify.out, game + ": no problems found")) << verify.out;
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(damaged[i].why);
        const std::string header = s.Path("damaged" + std::to_string(i) + ".dat") + ": 1 problem\r\n";
        const size_t at = verify.err.find(header);
        ASSERT_NE(at, std::string::npos) << verify.err;
        const size_t end = verify.err.find('\n', at + header.size());
        const std::string line = verify.err.substr(at + header.size(), end - at - header.size());
        EXPECT_TRUE(Contains(line, "problem: program image: " + damaged[i].words)) << line;
    }
}

}  // namespace
