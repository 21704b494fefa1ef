// keshpack.exe itself, started as a Windows process: build a game executable
// from the real launcher.exe, then list, extract and verify it, and verify
// every damaged image in one run. Four process starts in all.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "testkit/folder_tree_win32.h"
#include "tests/image/image_test_support.h"

namespace {

std::string ModuleFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

// The test program lives in <build>\tests, the tools in <build>\bin.
std::string BinFile(const char* name) { return ModuleFolder() + "\\..\\bin\\" + name; }

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class Scratch {
public:
    Scratch() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_path = std::string(temp) + "keshpack_wine_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~Scratch() { kesh::testkit::RemoveTree(m_path); }
    std::string Path(const std::string& name) const { return m_path + "\\" + name; }

private:
    std::string m_path;
};

struct Result {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Starts keshpack.exe with the arguments, its output into two files.
Result Keshpack(const Scratch& s, const std::string& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string outPath = s.Path("stdout.txt"), errPath = s.Path("stderr.txt");
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string commandLine = "\"" + BinFile("keshpack.exe") + "\" " + arguments;
    PROCESS_INFORMATION process{};
    Result result;
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << commandLine << " (" << GetLastError() << ")";
    }
    CloseHandle(out);
    CloseHandle(err);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KeshpackExe, BuildListExtractAndVerifyAGameExecutable) {
    Scratch s;
    const std::vector<uint8_t> image = kesh::image::test::FullProgram().Write();
    WriteAll(s.Path("program.dat"), image);
    WriteAll(s.Path("Readme.txt"), Bytes("read me"));
    CreateDirectoryA(s.Path("media").c_str(), nullptr);
    WriteAll(s.Path("media\\title.png"), Bytes("png bytes"));
    const std::string launcher = BinFile("launcher.exe");
    const std::string game = s.Path("my game.exe");

    const Result build =
        Keshpack(s, "build --launcher " + Quoted(launcher) + " --image " + Quoted(s.Path("program.dat")) +
                        " --output " + Quoted(game) + " --core-value 77 --media " + Quoted(s.Path("media")) + " " +
                        Quoted(s.Path("Readme.txt")));
    ASSERT_EQ(build.exitCode, 0u) << build.err;
    const std::vector<uint8_t> launcherBytes = ReadAll(launcher);
    const std::vector<uint8_t> exe = ReadAll(game);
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
    EXPECT_EQ(ReadAll(s.Path("out\\_virtual.dat")), image);
    EXPECT_EQ(ReadAll(s.Path("out\\Readme.txt")), Bytes("read me"));
    EXPECT_EQ(ReadAll(s.Path("out\\media\\title.png")), Bytes("png bytes"));

    // The good game and every damaged image, in one run.
    std::string files = Quoted(game);
    const auto damaged = kesh::image::test::DamagedImages();
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string path = s.Path("damaged" + std::to_string(i) + ".dat");
        WriteAll(path, damaged[i].bytes);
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
