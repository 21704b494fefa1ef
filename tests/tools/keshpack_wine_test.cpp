// keshpack.exe itself, started as a Windows process: build a game executable
// from the real launcher.exe, then list, extract and verify it, and verify
// every damaged image in one run; names in code page 1252 given as UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/unique_any_win32.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/launch_process_win32.h"
#include "testkit/scratch_folder.h"
#include "tests/image/image_test_support.h"
#include "tests/tools/pe_builder.h"
#include "tools/keshpack/pe/pe_headers.h"
#include "tools/keshpack/system/progress.h"
#include "testkit/pack_reference.h"

namespace {

using kesh::testkit::ReadBytes;
using kesh::testkit::ScratchFolder;
using kesh::testkit::WriteBytes;

// Copies each char of the text into one byte, so the small file bodies and the extracted files can
// be compared byte for byte.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The outcome of one keshpack.exe run: its exit code and the full text of its stdout and stderr,
// read back from the files they went to.
struct Result {
    // All bits set until a started process reports its code, so a run that never started cannot
    // match any expected code such as 0, 1 or 2.
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Starts keshpack.exe with the arguments, its output into two files.
Result Keshpack(const ScratchFolder& s, const std::string& arguments) {
    // Every call in a folder names the same stdout.txt and stderr.txt, and the Result holds the
    // text read back after this run has ended.
    kesh::testkit::LaunchOptions options;
    options.program = kesh::testkit::KeshpackPath();
    options.commandLine = arguments;
    options.outputFile = s.Path("stdout.txt");
    options.errorFile = s.Path("stderr.txt");
    // No time limit: a keshpack that hangs keeps the test waiting rather than failing it.
    options.timeoutMs = INFINITE;
    Result result;
    const kesh::testkit::LaunchResult run = kesh::testkit::LaunchAndWait(options);
    // Only a started process has an exit code; otherwise exitCode keeps its all-ones value.
    if (run.started) {
        result.exitCode = run.exitCode;
    } else {
        // This records a failure but still returns, so the caller's own exit-code checks fail as
        // well, with the arguments in this message.
        ADD_FAILURE() << "cannot start " << options.program << " " << arguments << " (" << GetLastError() << ")";
    }
    // The files are read even when the start failed, so whatever they hold is returned with the
    // failure.
    result.out = kesh::testkit::ReadText(options.outputFile);
    result.err = kesh::testkit::ReadText(options.errorFile);
    return result;
}

// Wraps a path in double quotes, so a path with spaces such as "my game.exe" stays one argument.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A substring test: the checks match pieces of keshpack's messages rather than whole outputs.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KeshpackExe, BuildListExtractAndVerifyAGameExecutable) {
    // One scratch folder for the whole test, and every run writes its stdout.txt and stderr.txt
    // into it beside the inputs.
    const ScratchFolder s("keshpack_wine");
    // The image bytes are kept in memory to compare with the size that list prints and with the
    // extracted _virtual.dat.
    const std::vector<uint8_t> image = kesh::image::test::FullProgram().Write();
    WriteBytes(s.Path("program.dat"), image);
    WriteBytes(s.Path("Readme.txt"), Bytes("read me"));
    // A made library carried as orvelcore.dll; the verbose verify below expects it to export the
    // one function the program calls in it.
    WriteBytes(s.Path("core.dll"), kesh::keshpack::test::MakeDll({"?Cls@@YAXXZ"}));
    // The media folder holds one file, and its entry keeps the folder name as a prefix, as
    // "media\\title.png" in the listing.
    CreateDirectoryA(s.Path("media").c_str(), nullptr);
    WriteBytes(s.Path("media\\title.png"), Bytes("png bytes"));
    const std::string launcher = kesh::testkit::LauncherPath();
    // The space in the game's name means every use of this path goes through Quoted.
    const std::string game = s.Path("my game.exe");

    // The build takes the launcher, the image, core value 77, the media folder, a file under its
    // own name, and core.dll stored as orvelcore.dll through the NAME=PATH form.
    const Result build =
        Keshpack(s, "build --launcher " + Quoted(launcher) + " --image " + Quoted(s.Path("program.dat")) +
                        " --output " + Quoted(game) + " --core-value 77 --media " + Quoted(s.Path("media")) + " " +
                        Quoted(s.Path("Readme.txt")) + " orvelcore.dll=" + Quoted(s.Path("core.dll")));
    // ASSERT, because every later step reads the game that this build writes.
    ASSERT_EQ(build.exitCode, 0u) << build.err;
    const std::vector<uint8_t> launcherBytes = ReadBytes(launcher);
    const std::vector<uint8_t> exe = ReadBytes(game);
    ASSERT_FALSE(launcherBytes.empty());
    kesh::pack::Trailer trailer;
    // The trailer gives the pack's offset, its core value and its mode, and ReadTrailer must
    // succeed on the built file.
    ASSERT_EQ(kesh::pack::ReadTrailer(exe.data(), exe.size(), trailer), kesh::pack::Result::Ok);
    // The launcher's sections as they were, up to its resources, its last
    // section, which now name the game.
    kesh::keshpack::PeHeaders headers;
    ASSERT_EQ(kesh::keshpack::ReadPeHeaders(launcherBytes.data(), launcherBytes.size(), headers),
              kesh::keshpack::PeHeaderResult::Ok);
    // first is the raw offset of the launcher's first section, and resources is the raw offset of
    // its last.
    const size_t first = headers.sections.front().rawOffset, resources = headers.sections.back().rawOffset;
    // The pack is appended after the start of the last section, so everything before that point
    // can be compared.
    ASSERT_GT(trailer.packOffset, resources);
    // Bytes from the first section up to the last section are unchanged from the launcher; the
    // headers before the first section and the last section itself are not compared.
    EXPECT_TRUE(std::equal(launcherBytes.begin() + first, launcherBytes.begin() + resources, exe.begin() + first));
    // The pack offset as decimal text, the way list prints it.
    const std::string launcherSize = std::to_string(trailer.packOffset);
    EXPECT_EQ(trailer.coreValue, 77u);
    // A build with no mode option writes the run mode, which list shows as "mode 0 (run)".
    EXPECT_EQ(trailer.mode, kesh::pack::kModeRun);

    // list prints the pack's offset, mode and core value, then one line for each entry with its
    // size, two spaces and its name.
    const Result list = Keshpack(s, "list " + Quoted(game));
    EXPECT_EQ(list.exitCode, 0u) << list.err;
    EXPECT_TRUE(Contains(list.out, "appended pack at offset " + launcherSize + ", mode 0 (run), core value 77"))
        << list.out;
    // The image is stored as _virtual.dat whatever its file was called. The sizes follow from the
    // bodies: "read me" is 7 bytes and "png bytes" is 9.
    EXPECT_TRUE(Contains(list.out, std::to_string(image.size()) + "  _virtual.dat")) << list.out;
    EXPECT_TRUE(Contains(list.out, "7  Readme.txt")) << list.out;
    EXPECT_TRUE(Contains(list.out, "9  media\\title.png")) << list.out;

    // extract recreates the entry names as paths under --to, including the media subfolder.
    const Result extract = Keshpack(s, "extract " + Quoted(game) + " --to " + Quoted(s.Path("out")));
    EXPECT_EQ(extract.exitCode, 0u) << extract.err;
    EXPECT_EQ(ReadBytes(s.Path("out\\_virtual.dat")), image);
    EXPECT_EQ(ReadBytes(s.Path("out\\Readme.txt")), Bytes("read me"));
    EXPECT_EQ(ReadBytes(s.Path("out\\media\\title.png")), Bytes("png bytes"));

    // The good game and every damaged image, in one run.
    std::string files = Quoted(game);
    // Each damaged image has its bytes, a reason used for the trace, and the words expected in its
    // problem line.
    const auto damaged = kesh::image::test::DamagedImages();
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string path = s.Path("damaged" + std::to_string(i) + ".dat");
        // The damaged images are written as bare .dat files, and verify reports them as program
        // images.
        WriteBytes(path, damaged[i].bytes);
        files += " " + Quoted(path);
    }
    const Result verify = Keshpack(s, "verify " + files);
    // One bad file among several makes the whole run exit 1, while the good game still gets its
    // "no problems found" line on stdout.
    EXPECT_EQ(verify.exitCode, 1u);
    EXPECT_TRUE(Contains(verify.out, game + ": no problems found")) << verify.out;
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(damaged[i].why);
        // Each damaged file gets a header line on stderr, its path and "1 problem" ending in CRLF,
        // with its one problem on the line after.
        const std::string header = s.Path("damaged" + std::to_string(i) + ".dat") + ": 1 problem\r\n";
        const size_t at = verify.err.find(header);
        ASSERT_NE(at, std::string::npos) << verify.err;
        // The problem line runs from just after the header to the next '\n', so its '\r' stays at
        // the end, which does not affect the Contains check.
        const size_t end = verify.err.find('\n', at + header.size());
        const std::string line = verify.err.substr(at + header.size(), end - at - header.size());
        EXPECT_TRUE(Contains(line, "problem: program image: " + damaged[i].words)) << line;
    }
    // Every line of several files starts with its file's name: the game's
    // icon and signature lines too.
    EXPECT_TRUE(Contains(verify.out, game + ": icon: ")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, game + ": signature: not signed")) << verify.out;
    // Returns the first line that starts with neither the game's path nor a damaged file's path
    // followed by ": ", or an empty string when every line does. A last piece with no '\n' is not
    // examined.
    const auto everyLineNamesAFile = [&](const std::string& text) {
        size_t begin = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; begin = end + 1, end = text.find('\n', begin)) {
            const std::string line = text.substr(begin, end - begin);
            // rfind from position 0 can only match at the start, so this is a starts-with test.
            bool named = line.rfind(game + ": ", 0) == 0;
            for (size_t i = 0; i < damaged.size(); ++i) {
                named = named || line.rfind(s.Path("damaged" + std::to_string(i) + ".dat") + ": ", 0) == 0;
            }
            if (!named) return line;
        }
        return std::string();
    };
    EXPECT_EQ(everyLineNamesAFile(verify.out), "");
    EXPECT_EQ(everyLineNamesAFile(verify.err), "");
    // -q: the problems alone.
    const Result quiet = Keshpack(s, "verify -q " + files);
    EXPECT_EQ(quiet.exitCode, 1u);
    EXPECT_EQ(quiet.out, "");
    size_t problems = 0;
    // Counts each ": problem: ", starting every search one past the previous hit; the count must
    // be one for each damaged file.
    for (size_t at = quiet.err.find(": problem: "); at != std::string::npos;
         at = quiet.err.find(": problem: ", at + 1)) {
        ++problems;
    }
    EXPECT_EQ(problems, damaged.size()) << quiet.err;
    EXPECT_FALSE(Contains(quiet.err, "1 problem\r\n")) << quiet.err;
    EXPECT_EQ(everyLineNamesAFile(quiet.err), "");
    // -v on the good game alone exits 0 and adds lines about where the pack lies and what the
    // libraries export.
    const Result verbose = Keshpack(s, "verify -v " + Quoted(game));
    EXPECT_EQ(verbose.exitCode, 0u) << verbose.err;
    EXPECT_TRUE(Contains(verbose.out, "pack: appended at offset ")) << verbose.out;
    EXPECT_TRUE(Contains(verbose.out, "exports: \"orvelcore.dll\" exports the 1 function the program calls in it"))
        << verbose.out;

    // Built again over the game, with the libraries the program lists (so
    // that there is nothing to warn of): the new one replaces it whole,
    // stderr (a file, not a console) stays empty, and nothing of the build is left
    // beside the game.
    const Result again = Keshpack(
        s, "build --launcher " + Quoted(launcher) + " --image " + Quoted(s.Path("program.dat")) + " --output " +
               Quoted(game) + " --core-value 78 " + Quoted(s.Path("Readme.txt")) +
               " orvelcore.dll=" + Quoted(s.Path("core.dll")) + " OrvelSetupDebug.dll=" + Quoted(s.Path("Readme.txt")));
    // Core value 78 differs from the first build's 77, so the trailer check below can tell the new
    // game from the old one.
    ASSERT_EQ(again.exitCode, 0u) << again.err;
    EXPECT_EQ(again.err, "");
    // Four entries: the image, Readme.txt and the two libraries, with no media this time.
    EXPECT_TRUE(Contains(again.out, "my game.exe: 4 entries, ")) << again.out;
    const std::vector<uint8_t> rebuilt = ReadBytes(game);
    ASSERT_EQ(kesh::pack::ReadTrailer(rebuilt.data(), rebuilt.size(), trailer), kesh::pack::Result::Ok);
    EXPECT_EQ(trailer.coreValue, 78u);
    // The media file is gone with the old game.
    std::vector<std::string> names;
    // The walk covers the file from packOffset to 16 bytes before its end. The callback copies
    // each name by its stored length, not as a C string, and returns true to go on to the next
    // entry.
    kesh::pack::WalkEntries(rebuilt.data() + trailer.packOffset, rebuilt.size() - 16 - trailer.packOffset,
                            [&](const kesh::pack::EntryView& e) {
                                names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
                                return true;
                            });
    const std::vector<std::string> rebuiltNames = {"_virtual.dat", "Readme.txt", "orvelcore.dll",
                                                   "OrvelSetupDebug.dll"};
    // The vector comparison checks the order of the entries as well as their names.
    EXPECT_EQ(names, rebuiltNames);
    WIN32_FIND_DATAA found;
    // Staging files are named ".<game file>.keshpack-..." beside the game, and none may remain
    // after a build that succeeded. found is only filled in when a file matches.
    const HANDLE staging = FindFirstFileA(s.Path(".my game.exe.keshpack-*").c_str(), &found);
    EXPECT_EQ(staging, INVALID_HANDLE_VALUE) << found.cFileName;
    if (staging != INVALID_HANDLE_VALUE) FindClose(staging);
}

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, returns the length in wide
// chars, and the second fills a string of exactly that length. Empty input gives an empty result.
std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

// Writes through CreateFileW, so that names outside the ANSI code page can be created;
// CREATE_ALWAYS replaces any file already there. ASSERT_NE in a void helper returns only from the
// helper, and the test goes on.
void WriteAllWide(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Reads a whole file by its wide name in 4096-byte pieces until ReadFile reports zero bytes. A
// file that cannot be opened gives an empty vector, which the comparisons then report as a
// mismatch.
std::vector<uint8_t> ReadAllWide(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    uint8_t piece[4096];
    DWORD got = 0;
    while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got != 0)
        bytes.insert(bytes.end(), piece, piece + got);
    CloseHandle(file);
    return bytes;
}

// Starts keshpack.exe with a wide command line, as a shell does for a name
// in any language; its output (UTF-8) into two files.
Result KeshpackWide(const ScratchFolder& s, const std::wstring& arguments) {
    // The handles are inheritable, and CreateProcessW is passed TRUE to inherit them, so the child
    // writes its stdout and stderr into these files.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string outPath = s.Path("stdout.txt"), errPath = s.Path("stderr.txt");
    // UniqueFile owns the parent's handles until the reset calls below.
    kesh::UniqueFile out(
        CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
    kesh::UniqueFile err(
        CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The child's stdin is the test's own stdin.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    // The program path is quoted, and the wide arguments pass through unchanged, so the child gets
    // the names as UTF-16 and not through the ANSI code page.
    std::wstring commandLine = L"\"" + Wide(kesh::testkit::KeshpackPath()) + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    Result result;
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        // Both the process handle and the thread handle are owned here, so both close when this
        // block ends.
        const kesh::UniqueKernelObject child(process.hProcess);
        const kesh::UniqueKernelObject thread(process.hThread);
        WaitForSingleObject(child.get(), INFINITE);
        GetExitCodeProcess(child.get(), &result.exitCode);
    } else {
        ADD_FAILURE() << "cannot start keshpack.exe (" << GetLastError() << ")";
    }
    // The parent's handles are closed before reading, so the files are not held open and the text
    // read back is all the child wrote.
    out.reset();
    err.reset();
    result.out = kesh::testkit::ReadText(outPath);
    result.err = kesh::testkit::ReadText(errPath);
    return result;
}

std::wstring QuotedWide(const std::wstring& path) { return L"\"" + path + L"\""; }

// Names in code page 1252 from UTF-16 arguments and wide file names: stored
// as the launcher reads them, listed and extracted back; a Chinese name is
// refused with its file named. Three process starts.
TEST(KeshpackExe, NamesInCodePage1252RoundTripAndAChineseNameIsRefused) {
    const ScratchFolder s("keshpack_names");
    // s.Path("") ends in a separator, so each name added to folder gives a path inside the scratch
    // folder.
    const std::wstring folder = Wide(s.Path(""));
    WriteBytes(s.Path("program.dat"), kesh::image::test::FullProgram().Write());
    WriteAllWide(folder + Wide("café.png"), Bytes("png"));
    CreateDirectoryW((folder + L"media").c_str(), nullptr);
    // Ärger is created inside media, so the --media walk meets a non-ASCII folder name as well as
    // a non-ASCII file name.
    CreateDirectoryW((folder + Wide("media\\Ärger")).c_str(), nullptr);
    WriteAllWide(folder + Wide("media\\Ärger\\ß.wav"), Bytes("wave"));
    // 游戏.txt has no form in code page 1252, and it is the file the first run refuses.
    WriteAllWide(folder + Wide("游戏.txt"), Bytes("text"));
    const std::wstring game = folder + Wide("spiel.exe");
    WriteAllWide(folder + L"core.dll", kesh::keshpack::test::MakeDll({"?Cls@@YAXXZ"}));
    // The build options shared by both runs. The string ends in a space, so the one file to pack
    // can be appended after it.
    const std::wstring common = L"build --launcher " + QuotedWide(Wide(kesh::testkit::LauncherPath())) + L" --image " +
                                QuotedWide(folder + L"program.dat") + L" --output " + QuotedWide(game) + L" --media " +
                                QuotedWide(folder + L"media") + L" orvelcore.dll=" + QuotedWide(folder + L"core.dll") +
                                L" ";

    // The refused run exits 2, names both the stored name and its source path, and writes no game.
    const Result refused = KeshpackWide(s, common + QuotedWide(folder + Wide("游戏.txt")));
    EXPECT_EQ(refused.exitCode, 2u);
    // The expected text is UTF-8, the form in which KeshpackWide's output files are read back.
    EXPECT_TRUE(Contains(refused.err, "\"游戏.txt\" (from \"" + s.Path("") +
                                          "游戏.txt\") cannot be written in "
                                          "code page 1252"))
        << refused.err;
    EXPECT_EQ(GetFileAttributesW(game.c_str()), INVALID_FILE_ATTRIBUTES);

    // The same options with café.png, a name that code page 1252 can hold, so this build succeeds.
    const Result build = KeshpackWide(s, common + QuotedWide(folder + Wide("café.png")));
    ASSERT_EQ(build.exitCode, 0u) << build.err;
    const std::vector<uint8_t> exe = ReadAllWide(game);
    kesh::pack::Trailer trailer;
    ASSERT_EQ(kesh::pack::ReadTrailer(exe.data(), exe.size(), trailer), kesh::pack::Result::Ok);
    std::vector<std::string> names;
    kesh::pack::WalkEntries(exe.data() + trailer.packOffset, exe.size() - 16 - trailer.packOffset,
                            [&](const kesh::pack::EntryView& e) {
                                names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
                                return true;
                            });
    // The stored names are single bytes in code page 1252, not UTF-8, and the media subpath keeps
    // its backslash.
    const std::vector<std::string> expected = {"_virtual.dat", "orvelcore.dll", "caf\xE9.png",
                                               "media\\\xC4rger\\\xDF.wav"};
    EXPECT_EQ(names, expected);

    const Result list = KeshpackWide(s, L"list " + QuotedWide(game));
    EXPECT_EQ(list.exitCode, 0u) << list.err;
    // list prints the stored names back in UTF-8; "3" and "4" are the byte counts of "png" and
    // "wave".
    EXPECT_TRUE(Contains(list.out, "3  café.png")) << list.out;
    EXPECT_TRUE(Contains(list.out, "4  media\\Ärger\\ß.wav")) << list.out;

    // The --to folder has a space and a non-ASCII letter in its name, so extract has to create it
    // by its wide name.
    const std::wstring out = folder + Wide("Ausgabe Ü");
    const Result extract = KeshpackWide(s, L"extract " + QuotedWide(game) + L" --to " + QuotedWide(out));
    EXPECT_EQ(extract.exitCode, 0u) << extract.err;
    EXPECT_EQ(ReadAllWide(out + Wide("\\café.png")), Bytes("png"));
    EXPECT_EQ(ReadAllWide(out + Wide("\\media\\Ärger\\ß.wav")), Bytes("wave"));
}

// The mistakes game makers make most, answered by keshpack.exe as by the
// native tool: the exit code the help promises, the words that say what to
// do, and no game written for a refusal. One process start a row.
TEST(KeshpackExe, TheCommonMistakesGetTheirExitCodeAndWords) {
    const ScratchFolder s("keshpack_mistakes");
    const std::string image = s.Path("program.dat");
    WriteBytes(image, kesh::image::test::FullProgram().Write());
    const std::string core = s.Path("core.dll");
    WriteBytes(core, kesh::keshpack::test::MakeDll({"?Cls@@YAXXZ"}));
    // Sixteen bytes written as picture.png; the first two rows expect keshpack to call this file a
    // PNG, once as the launcher and once as the image.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    WriteBytes(s.Path("picture.png"), png);
    WriteBytes(s.Path("readme.txt"), Bytes("read me"));
    CreateDirectoryA(s.Path("media").c_str(), nullptr);
    WriteBytes(s.Path("media\\title.txt"), Bytes("title"));
    // One MiB of pseudo-random bytes from the fixed seed 7, the same on every run; the
    // CompressingNoise row expects --compress to save nothing on them.
    std::vector<uint8_t> noise(size_t{1} << 20);
    std::mt19937 random(7);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    WriteBytes(s.Path("noise.bin"), noise);
    // A file of zero bytes, for the ImageIsEmpty row.
    WriteBytes(s.Path("empty.dat"), {});
    // A game, given where the plain launcher belongs.
    WriteBytes(s.Path("a game.exe"),
               kesh::pack::AppendPack(
                   kesh::keshpack::test::MakeProgram({}),
                   kesh::pack::WriteEntries({{"_virtual.dat", kesh::image::test::FullProgram().Write()}}), 0, 0));
    // A response file, read through "@": comment lines starting with '#' (one of them after
    // leading spaces), a blank line, and two NAME=PATH lines, all ending in CRLF. The core path in
    // it is not quoted.
    WriteBytes(s.Path("list.txt"), Bytes("# the game's files\r\n\r\n  # its core\r\norvelcore.dll=" + core +
                                         "\r\nOrvelSetupDebug.dll=" + core + "\r\n"));
    const std::string game = s.Path("game.exe");
    // Both libraries the image lists. Builds meant to succeed append these, so each row fails only
    // for its own mistake.
    const std::string libraries = " orvelcore.dll=" + Quoted(core) + " OrvelSetupDebug.dll=" + Quoted(core);
    // kit has no --launcher, so rows that use it build without naming a launcher on the command
    // line.
    const std::string kit = "build --image " + Quoted(image) + " --output " + Quoted(game);
    const std::string build = "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " +
                              Quoted(image) + " --output " + Quoted(game) + libraries;

    // One row for each mistake: a name for the trace, the argument line, the expected exit code,
    // the substrings expected on stderr, and whether game.exe must exist afterward.
    const struct {
        const char* mistake;
        std::string arguments;
        DWORD exitCode;
        std::vector<std::string> words;  // on stderr
        // In every row this is true exactly when exitCode is 0, so each refusal or failure must
        // leave no game.exe.
        bool gameWritten;
    } rows[] = {
        {"LauncherIsAPng",
         "build --launcher " + Quoted(s.Path("picture.png")) + " --image " + Quoted(image) + " --output " +
             Quoted(game) + libraries,
         2,
         {"refused: the launcher", "PNG", "launcher.exe"},
         false},
        {"ImageIsAPng",
         "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " + Quoted(s.Path("picture.png")) +
             " --output " + Quoted(game) + libraries,
         2,
         {"refused: --image", "it is a PNG picture, not a program image"},
         false},
        {"NameHasAQuestionMark", build + " a?b.txt=" + Quoted(s.Path("readme.txt")), 2, {"a?b.txt", "'?'"}, false},
        {"OutputGivenAnOptionAsItsValue",
         "build --image " + Quoted(image) + " --output --media " + Quoted(s.Path("media")),
         2,
         {"--output needs a value; got the option --media"},
         false},
        {"UnknownShortOption", build + " -x", 2, {"unknown option -x"}, false},
        {"SecondImage", build + " --image " + Quoted(image), 2, {"--image is given twice"}, false},
        {"RepeatedDetail",
         build + " --detail ProductName=Moon --detail ProductName=Sun",
         2,
         {"--detail ProductName is given twice"},
         false},
        {"DetailInTheOldSpelling",
         build + " --version \"ProductName=Moon Rover\"",
         0,
         {"warning: build --version NAME=VALUE is now spelt --detail NAME=VALUE"},
         true},
        {"CoreLibraryNotCarried",
         "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " + Quoted(image) + " --output " +
             Quoted(game) + " OrvelSetupDebug.dll=" + Quoted(core),
         2,
         {"refused: the program image lists orvelcore.dll, the core library, but the pack does not carry it"},
         false},
        {"ImageIsEmpty",
         "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " + Quoted(s.Path("empty.dat")) +
             " --output " + Quoted(game) + libraries,
         2,
         {"program image: it is empty (0 bytes)"},
         false},
        {"LauncherIsAGame",
         "build --launcher " + Quoted(s.Path("a game.exe")) + " --image " + Quoted(image) + " --output " +
             Quoted(game) + libraries,
         2,
         {"already carries a pack (it is a game): build from the plain launcher.exe of the kit, which lies beside "
          "keshpack"},
         false},
        {"CompressBeforeTheFilesTakesTheKitsDecompressor",
         kit + " --compress orvelcore.dll=" + Quoted(core) + " OrvelSetupDebug.dll=" + Quoted(core),
         0,
         {},
         true},
        {"DecompressorAfterABareCompress",
         kit + libraries + " --compress " + Quoted(kesh::testkit::CompressorPath()),
         2,
         {"follows --compress and is a decompressor, but --compress takes no value: to compress with it, write "
          "--compress="},
         false},
        {"QuietAndVerbose", build + " -q -v", 2, {"-q (--quiet) and -v (--verbose) contradict each other"}, false},
        {"AnOptionTheCommandDoesNotTake",
         "dump " + Quoted(image) + " --quiet",
         2,
         {"dump takes no -q (--quiet); build, list, extract and verify do"},
         false},
        {"ExtractIntoAFolderWithoutTo",
         "extract " + Quoted(image) + " x9",
         2,
         {"to extract into the folder \"x9\", give --to x9"},
         false},
        {"NameOver255Characters",
         build + " " + std::string(256, 'n') + "=" + Quoted(s.Path("readme.txt")),
         2,
         {"(from \"" + s.Path("readme.txt") + "\") has 256 characters in code page 1252", "holds at most 255"},
         false},
        {"ResponseFileWithComments", kit + " @" + Quoted(s.Path("list.txt")), 0, {}, true},
        {"ExternalPackNamedExe",
         "build --external --image " + Quoted(image) + " --output " + Quoted(game) + libraries,
         0,
         {},
         true},
        {"IconIsMissing", build + " --icon " + Quoted(s.Path("missing.ico")), 1, {"--icon", "missing.ico"}, false},
        {"MediaIsAFile",
         build + " --media " + Quoted(s.Path("readme.txt")),
         1,
         {"is a file, not a folder", "give --media the folder"},
         false},
        {"PluginNotCarried",
         "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " + Quoted(image) + " --output " +
             Quoted(game) + " orvelcore.dll=" + Quoted(core),
         0,
         {"warning: the program image lists OrvelSetupDebug.dll but the pack does not carry it"},
         true},
        {"OutputIsTheCurrentFolder",
         "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " + Quoted(image) + " --output .\\" +
             libraries,
         2,
         {"keshpack: refused: the output \".\\\" is a folder: give the game's file name in it, as -o "
          "\".\\MyGame.exe\"",
          "nothing was written"},
         false},
        {"OutputFolderDoesNotExist",
         "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " + Quoted(image) + " --output " +
             Quoted(s.Path("nodir\\N.exe")) + libraries,
         2,
         {"keshpack: refused: the folder \"" + s.Path("nodir") +
          "\" does not exist, so the game cannot be written to \"" + s.Path("nodir\\N.exe") +
          "\": make the folder first (mkdir \"" + s.Path("nodir") + "\"), or give -o a path in a folder that exists"},
         false},
        {"CompressingNoise",
         build + " --compress=" + Quoted(kesh::testkit::CompressorPath()) + " " + Quoted(s.Path("noise.bin")),
         0,
         {"warning: --compress saved nothing", "build without --compress"},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mistake);
        // game.exe is deleted before each row, so gameWritten reflects only the row being run.
        DeleteFileA(game.c_str());
        const Result run = Keshpack(s, row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        for (const std::string& word : row.words) EXPECT_TRUE(Contains(run.err, word)) << run.err;
        // "basic_" would show a C++ library type name inside a message, and no row's stderr may
        // contain one.
        EXPECT_FALSE(Contains(run.err, "basic_")) << run.err;
        EXPECT_EQ(GetFileAttributesA(game.c_str()) != INVALID_FILE_ATTRIBUTES, row.gameWritten);
        // A run that succeeds and expects no words must print nothing at all to stderr, not even a
        // warning.
        if (row.exitCode == 0 && row.words.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
    // The external pack lies beside its launcher, where the launcher looks for it.
    EXPECT_NE(GetFileAttributesA(s.Path("game.pck").c_str()), INVALID_FILE_ATTRIBUTES);

    // extract refuses to overwrite, and says how to.
    ASSERT_EQ(Keshpack(s, build).exitCode, 0u);
    ASSERT_EQ(Keshpack(s, "extract " + Quoted(game) + " --to " + Quoted(s.Path("out"))).exitCode, 0u);
    // The second extract into the same folder exits 1 and tells the user which option to give.
    const Result again = Keshpack(s, "extract " + Quoted(game) + " --to " + Quoted(s.Path("out")));
    EXPECT_EQ(again.exitCode, 1u);
    EXPECT_TRUE(Contains(again.err, "give --overwrite to replace them or --skip-existing")) << again.err;

    const Result version = Keshpack(s, "--version");
    EXPECT_EQ(version.exitCode, 0u);
    // The build folder holds launcher.exe beside keshpack.exe, as the kit does.
    EXPECT_TRUE(Contains(version.out, "keshpack ")) << version.out;
    EXPECT_TRUE(Contains(version.out, ": FileVersion ")) << version.out;
}

// keshpack.exe started without waiting for it; its output in label.out and label.err.
kesh::testkit::RunningProcess StartKeshpack(const ScratchFolder& s, const std::string& arguments,
                                            const std::string& label) {
    // Like Keshpack, but LaunchDetached returns at once, and the output files are named by label
    // so that runs at the same time do not share them.
    kesh::testkit::LaunchOptions options;
    options.program = kesh::testkit::KeshpackPath();
    options.commandLine = arguments;
    options.outputFile = s.Path(label + ".out");
    options.errorFile = s.Path(label + ".err");
    return kesh::testkit::LaunchDetached(options);
}

// Waits with no limit. The code keeps its all-ones value if GetExitCodeProcess fails.
DWORD WaitForExit(const kesh::testkit::RunningProcess& p) {
    DWORD code = 0xFFFFFFFF;
    WaitForSingleObject(p.process.get(), INFINITE);
    GetExitCodeProcess(p.process.get(), &code);
    return code;
}

// The names in the folder that match the pattern.
std::vector<std::string> Names(const ScratchFolder& s, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The pattern may hold wildcards, and no match gives an empty vector.
    HANDLE search = FindFirstFileA(s.Path(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // The names are sorted, so the comparisons do not depend on the order the folder lists them
    // in.
    std::sort(names.begin(), names.end());
    return names;
}

// Until the process has made its staging file for game.exe, or has ended.
// The guard is generous for an emulated machine; nothing is measured by it.
bool WaitForStaging(const ScratchFolder& s, const kesh::testkit::RunningProcess& p) {
    // The pattern includes the process id, so only this process's own staging file counts.
    const std::string pattern = ".game.exe.keshpack-" + std::to_string(GetProcessId(p.process.get())) + "-*.tmp";
    // At most 6000 checks 20 ms apart, about two minutes. The function returns false if the
    // process ends first or the time runs out.
    for (int i = 0; i < 6000; ++i) {
        if (!Names(s, pattern).empty()) return true;
        // A zero timeout only polls whether the process has already ended.
        if (WaitForSingleObject(p.process.get(), 0) == WAIT_OBJECT_0) return false;
        Sleep(20);
    }
    return false;
}

// Two builds of one game at once: the second says so and waits for the first;
// then a build killed outright leaves its staging file, which the next build
// in the folder removes, whatever its output. Nothing else is left.
TEST(KeshpackExe, TwoBuildsTakeTurnsAndAKilledBuildLeavesNothingForTheNext) {
    const ScratchFolder s("keshpack_turns");
    WriteBytes(s.Path("program.dat"), kesh::image::test::FullProgram().Write());
    WriteBytes(s.Path("core.dll"), kesh::keshpack::test::MakeDll({"?Cls@@YAXXZ"}));
    // 32 MiB of noise, compressed, keeps the first build busy long enough for the second build to
    // start while the first still holds game.exe.
    std::vector<uint8_t> noise(size_t{32} << 20);
    std::mt19937 random(11);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    WriteBytes(s.Path("noise.bin"), noise);
    WriteBytes(s.Path("second.txt"), Bytes("the second build's file"));
    const std::string game = s.Path("game.exe");
    // The string ends in "--output ", so each use appends its own output path.
    const std::string build = "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " +
                              Quoted(s.Path("program.dat")) + " orvelcore.dll=" + Quoted(s.Path("core.dll")) +
                              " OrvelSetupDebug.dll=" + Quoted(s.Path("core.dll")) + " --output ";
    // The slow build: the same options, compressing noise.bin with the compressor.
    const std::string slow = build + Quoted(game) + " --compress=" + Quoted(kesh::testkit::CompressorPath()) + " " +
                             Quoted(s.Path("noise.bin"));

    const kesh::testkit::RunningProcess first = StartKeshpack(s, slow, "first");
    ASSERT_TRUE(first);
    // The second build starts only after the first has its staging file, so the first is surely in
    // the middle of its build.
    ASSERT_TRUE(WaitForStaging(s, first)) << kesh::testkit::ReadText(s.Path("first.err"));
    const kesh::testkit::RunningProcess second =
        StartKeshpack(s, build + Quoted(game) + " " + Quoted(s.Path("second.txt")), "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(WaitForExit(first), 0u) << kesh::testkit::ReadText(s.Path("first.err"));
    EXPECT_EQ(WaitForExit(second), 0u) << kesh::testkit::ReadText(s.Path("second.err"));
    // The second build's whole stderr must be exactly the waiting message, naming the game and the
    // first build's process id.
    EXPECT_EQ(kesh::testkit::ReadText(s.Path("second.err")), "another keshpack is building \"" + game + "\" (process " +
                                                                 std::to_string(GetProcessId(first.process.get())) +
                                                                 "); waiting for it to finish\r\n");
    const Result list = Keshpack(s, "list " + Quoted(game));
    // second.txt in the listing shows that the game in place is the second build's, so that build
    // replaced the game last.
    EXPECT_TRUE(Contains(list.out, "second.txt")) << "the second game is the one in place: " << list.out;
    // No staging file, or any other name containing ".keshpack", is left in the folder.
    EXPECT_EQ(Names(s, "*.keshpack*"), std::vector<std::string>{});

    // A third slow build, killed as soon as its staging file exists.
    const kesh::testkit::RunningProcess killed = StartKeshpack(s, slow, "killed");
    ASSERT_TRUE(killed);
    ASSERT_TRUE(WaitForStaging(s, killed)) << kesh::testkit::ReadText(s.Path("killed.err"));
    // TerminateProcess with exit code 9; the wait that follows makes sure the process has ended
    // before the files are counted.
    ASSERT_TRUE(TerminateProcess(killed.process.get(), 9));
    WaitForExit(killed);
    EXPECT_EQ(Names(s, "*.keshpack*").size(), 1u) << "the staging file; the lock went with the process";
    // A build of a different game, other.exe, in the same folder removes the staging file the
    // killed build left behind.
    const Result other = Keshpack(s, build + Quoted(s.Path("other.exe")) + " " + Quoted(s.Path("second.txt")));
    EXPECT_EQ(other.exitCode, 0u) << other.err;
    EXPECT_EQ(Names(s, "*.keshpack*"), std::vector<std::string>{});
    // game.exe still lists second.txt, so the killed build never replaced it.
    EXPECT_TRUE(Contains(Keshpack(s, "list " + Quoted(game)).out, "second.txt")) << "the old game stays";
}

// A disk too small for the game (K:, a 2 MiB tmpfs that scripts/wine-env.sh
// mounts when run as root) is told with the room needed and free, before a
// byte is written; a read-only disk (R:) is named with what to do.
TEST(KeshpackExe, AFullOrReadOnlyDiskIsToldBeforeAByteIsWritten) {
    const ScratchFolder s("keshpack_disks");
    WriteBytes(s.Path("program.dat"), kesh::image::test::FullProgram().Write());
    WriteBytes(s.Path("core.dll"), kesh::keshpack::test::MakeDll({"?Cls@@YAXXZ"}));
    // 3 MiB of noise, more than the 2 MiB drive K: that the comment above describes.
    std::vector<uint8_t> noise(size_t{3} << 20);
    std::mt19937 random(13);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    WriteBytes(s.Path("noise.bin"), noise);
    const std::string build = "build --launcher " + Quoted(kesh::testkit::LauncherPath()) + " --image " +
                              Quoted(s.Path("program.dat")) + " orvelcore.dll=" + Quoted(s.Path("core.dll")) +
                              " OrvelSetupDebug.dll=" + Quoted(s.Path("core.dll")) + " " + Quoted(s.Path("noise.bin")) +
                              " --output ";
    // tried stays false when neither drive exists, and the test is then skipped rather than
    // passed.
    bool tried = false;
    // DRIVE_NO_ROOT_DIR means there is no such drive.
    if (GetDriveTypeA("K:\\") != DRIVE_NO_ROOT_DIR) {
        tried = true;
        // The same game elsewhere: the room it needs, to the byte.
        ASSERT_EQ(Keshpack(s, build + Quoted(s.Path("game.exe"))).exitCode, 0u);
        const uint64_t needed = ReadBytes(s.Path("game.exe")).size();
        ULARGE_INTEGER free{};
        // The free bytes on K: available to this process, as keshpack is expected to report them.
        ASSERT_TRUE(GetDiskFreeSpaceExA("K:\\", &free, nullptr, nullptr));
        const Result full = Keshpack(s, build + "K:\\game.exe");
        EXPECT_EQ(full.exitCode, 1u);
        // The whole of stderr must equal this one CRLF-ended line, with both sizes formatted by
        // SizeText.
        EXPECT_EQ(full.err, "keshpack: there is no room for the game on the disk of \"K:\\\": it needs " +
                                kesh::keshpack::SizeText(needed) + ", and " + kesh::keshpack::SizeText(free.QuadPart) +
                                " are free; free some space, or give -o a path on another disk\r\n");
        // No game.exe may exist on K: afterward.
        EXPECT_EQ(GetFileAttributesA("K:\\game.exe"), INVALID_FILE_ATTRIBUTES);
    }
    if (GetDriveTypeA("R:\\") != DRIVE_NO_ROOT_DIR) {
        tried = true;
        // On R: the run exits 1, and only the start and end of the message are checked, not the
        // reason between them.
        const Result readOnly = Keshpack(s, build + "R:\\game.exe");
        EXPECT_EQ(readOnly.exitCode, 1u);
        EXPECT_TRUE(Contains(readOnly.err, "keshpack: cannot write the game into the folder \"R:\\\": "))
            << readOnly.err;
        EXPECT_TRUE(Contains(readOnly.err, "; give -o a path in a folder you may write to, or make this one writable"))
            << readOnly.err;
    }
    if (!tried) GTEST_SKIP() << "no small drive K: nor read-only drive R: (scripts/wine-env.sh mounts them as root)";
}

}  // namespace
