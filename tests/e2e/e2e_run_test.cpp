// The whole run, end to end: game executables made from the real launcher.exe
// and real packs, started with their own TEMP, folder and command line; the
// message boxes read as a player sees them; then the exit codes, the
// stand-ins' call log and the file system checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "common/unique_any_win32.h"
#include "image/exe_image_format.h"
#include "testkit/fake_debugger_win32.h"
#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"
#include "tests/e2e/e2e_support_win32.h"
#include "tools/keshpack/commands/commands.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using testkit::ProgramBuilder;

// A compiled program: prints, adds, and, when asked, sets a runtime error or
// throws at line 12; every call is checked against the runtime error cell.
enum class Ending { Normally, RuntimeError, Throw, Fault };

std::vector<uint8_t> Program(Ending ending, const std::vector<std::string>& extraLibraries = {}) {
    ProgramBuilder b;
    b.Display(1, 320, 200, 32).Title("E2E");
    b.AddLibrary(1, "orvelcore.dll");
    uint32_t slot = 2;
    for (const auto& name : extraLibraries) b.AddLibrary(slot++, name);
    const uint32_t print = b.AddFunction(1, standin::kPrintExport);
    const uint32_t setError = b.AddFunction(1, standin::kSetErrorExport);
    const uint32_t doThrow = b.AddFunction(1, standin::kThrowExport);
    const uint32_t doFault = b.AddFunction(1, standin::kFaultExport);
    const uint32_t hello = b.AddString("hello from the program");
    b.SetErrorText(5, "Array index out of range");
    b.Statement(10);
    b.Code().PushString(hello);
    b.CallAndCheck(print, 1);
    b.Statement(12);
    if (ending == Ending::RuntimeError) {
        b.Code().PushConstant(5);
        b.CallAndCheck(setError, 1);
    } else if (ending == Ending::Throw) {
        b.CallAndCheck(doThrow, 0);
    } else if (ending == Ending::Fault) {
        b.CallAndCheck(doFault, 0);
    }
    b.Statement(13);
    b.Code().PushString(hello);
    b.CallAndCheck(print, 1);
    return b.Write();
}

std::vector<pack::FileEntry> Entries(Ending ending = Ending::Normally) {
    return {{"_virtual.dat", Program(ending)}, FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
}

// A library list whose first library is nowhere: the link fails before it
// reaches the core library.
std::vector<pack::FileEntry> EntriesWithAMissingLibraryFirst() {
    ProgramBuilder b;
    b.AddLibrary(1, "NoSuchPlugin.dll");
    b.AddLibrary(2, "orvelcore.dll");
    return {{"_virtual.dat", b.Write()}, FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
}

std::string TodaysReportName() {
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%m_%d_%y", std::localtime(&now));
    return std::string("CrashOn_") + date + ".txt";
}

std::string IniValue(const std::string& file, const char* section, const char* key) {
    char value[512] = "";
    GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, file.c_str());
    return value;
}

TEST(EndToEnd, PlainRunHandsOverTheCommandLineUnparsedAndLeavesTempAsItWas) {
    Scratch s("plain");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries(), pack::kModeRun, 77));
    const auto run = RunAndReadBoxes(GameOptions(s, exe, "  alpha \"b c\"  /x "), {"Error"});
    const auto& boxes = run.boxes;
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(boxes.empty());

    const auto log = ReadLines(s.log);
    // What WinMain receives: the blanks between the program's name and the
    // first argument belong to neither; quotes, inner and trailing blanks stay.
    EXPECT_TRUE(AnyLineContains(log, "PassCmdLineHandlerPtr text='alpha \"b c\"  /x '"));
    // The work folder path as the core library sees it: two backslashes before the name.
    EXPECT_TRUE(AnyLineContains(log, "workfolder='" + s.temp + "\\\\keshdata'"));
    EXPECT_TRUE(AnyLineContains(log, "corevalue=77"));
    const size_t first = LineIndex(log, "StandInPrint text='hello from the program' line=10");
    const size_t second = LineIndex(log, "StandInPrint text='hello from the program' line=13");
    ASSERT_NE(std::string::npos, first);
    ASSERT_NE(std::string::npos, second);
    EXPECT_LT(first, second);
    EXPECT_TRUE(AnyLineContains(log, "CloseDisplay"));
    EXPECT_TRUE(AnyLineContains(log, "orvelcore.dll unload"));
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the work folder and everything in it must be gone";
    EXPECT_EQ(std::vector<std::string>{"game.exe"}, FolderEntries(s.game));
}

TEST(EndToEnd, RuntimeErrorIsShownWithItsTextAndLine) {
    Scratch s("runtime_error");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries(Ending::RuntimeError)));
    const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error"});
    const auto& boxes = run.boxes;
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Runtime Error 5 - Array index out of range at line 12", boxes[0].text);
    const auto log = ReadLines(s.log);
    EXPECT_FALSE(AnyLineContains(log, "line=13")) << "the program leaves at the error exit";
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

TEST(EndToEnd, ThrownExceptionFromTheProgramWritesTheCrashReportAndTearsDown) {
    Scratch s("throw");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries(Ending::Throw)));
    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::string report = s.game + "\\" + TodaysReportName();
    ASSERT_TRUE(Exists(report)) << report;
    EXPECT_EQ(report, IniValue(report, "COMMON", "PathToEXE"));
    // No runtime error was set: the core's internal code stands in for it.
    EXPECT_EQ(0u, IniValue(report, "CEXE", "m_dwRuntimeErrorDWORD").rfind("Internal Code:", 0));
    EXPECT_EQ("12", IniValue(report, "CEXE", "m_dwRuntimeErrorLineDWORD"));
    const auto log = ReadLines(s.log);
    EXPECT_TRUE(AnyLineContains(log, "StandInThrow line=12"));
    EXPECT_FALSE(AnyLineContains(log, "line=13"));
    EXPECT_TRUE(AnyLineContains(log, "CloseDisplay"));
    EXPECT_TRUE(AnyLineContains(log, "orvelcore.dll unload"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

TEST(EndToEnd, ExtraErrorTextIsAppendedUpTo259Characters) {
    for (const int length : {259, 260}) {
        Scratch s("extra_text_" + std::to_string(length));
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteGame(exe, Entries(Ending::RuntimeError)));
        const auto run = RunAndReadBoxes(
            GameOptions(s, exe, "", "", {{"KESH_STANDIN_EXTRATEXT:orvelcore.dll", std::to_string(length)}}), {"Error"});
        const auto& boxes = run.boxes;
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(1u, boxes.size());
        const std::string shown = "Runtime Error 5 - Array index out of range at line 12";
        if (length == 259)
            EXPECT_EQ(shown + ".\n" + std::string(259, 'x'), boxes[0].text);
        else
            EXPECT_EQ(shown, boxes[0].text);
    }
}

TEST(EndToEnd, ThrownExceptionFromAPluginConstructorIsReportedToo) {
    Scratch s("constructor_throw");
    const std::string exe = s.game + "\\game.exe";
    std::vector<pack::FileEntry> entries = {{"_virtual.dat", Program(Ending::Normally, {"Thrower.dll"})},
                                            FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
                                            FileEntryOf("Thrower.dll", StandInPath("standin_plugin"))};
    ASSERT_TRUE(WriteGame(exe, entries));
    const auto run = RunAndReadBoxes(GameOptions(s, exe, "", "", {{"KESH_STANDIN_THROW:thrower.dll", "1"}}));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const auto log = ReadLines(s.log);
    EXPECT_TRUE(AnyLineContains(log, "thrower.dll Constructor"));
    EXPECT_FALSE(AnyLineContains(log, "StandInPrint")) << "the program never ran";
    // The link had not returned: the folder current then holds the report.
    bool reported = false;
    for (const std::string& folder : {s.game, s.temp + "\\keshdata"})
        reported |= Exists(folder + "\\" + TodaysReportName());
    EXPECT_TRUE(reported);
}

TEST(EndToEnd, ProcessorFaultIsNotCaught) {
    Scratch s("fault");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries(Ending::Fault)));
    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_NE(0u, run.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInFault line=12"));
    EXPECT_FALSE(Exists(s.game + "\\" + TodaysReportName()));
    EXPECT_FALSE(AnyLineContains(ReadLines(s.log), "CloseDisplay")) << "no teardown after a fault";
}

// The entries of Entries() with the second entry's name length (at + 0) or
// data length (at + 4 + name) replaced: the first entry is whole, so a run
// that wrote as it read would already have written it.
std::vector<uint8_t> PackDamagedInSecondEntry(bool inName, uint32_t value) {
    std::vector<uint8_t> pack = pack::WriteEntries(Entries());
    const size_t second = 4 + 12 + 4 + Program(Ending::Normally).size();
    StoreU32(&pack[inName ? second : second + 4 + 13], value);
    return pack;
}

// No pack, a cut or damaged one, or a trailer that points past the file:
// one box says the game's files are damaged or incomplete, the run ends with
// exit code 1, nothing of the pack ran and no work folder stays.
TEST(EndToEnd, DamagedOrIncompleteGameShowsOneBoxAndLeavesNothing) {
    const std::vector<uint8_t> launcher = ReadBytes(LauncherPath());
    const std::vector<uint8_t> whole = pack::AppendPack(launcher, pack::WriteEntries(Entries()), pack::kModeRun, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> exe;
        std::vector<uint8_t> packFile;  // game.pck beside the game when not empty
    };
    // The pack offset (the trailer's last word) points far past the file.
    std::vector<uint8_t> pointingPast = whole;
    StoreU32(&pointingPast[pointingPast.size() - 4], static_cast<uint32_t>(whole.size() + 4096));
    const std::vector<Case> cases = {
        {"no_pack", launcher, {}},
        {"cut_in_half", std::vector<uint8_t>(whole.begin(), whole.end() - (whole.size() - launcher.size()) / 2), {}},
        {"trailer_past_the_file", pointingPast, {}},
        {"data_past_the_end",
         pack::AppendPack(launcher, PackDamagedInSecondEntry(false, 0x7FFFFFFFu), pack::kModeRun, 0),
         {}},
        {"name_of_300_bytes", pack::AppendPack(launcher, PackDamagedInSecondEntry(true, 300), pack::kModeRun, 0), {}},
        {"damaged_pack_file", launcher, PackDamagedInSecondEntry(false, 0x7FFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("damaged_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exe, c.exe));
        if (!c.packFile.empty()) {
            ASSERT_TRUE(WriteBytes(s.game + "\\game.pck", c.packFile));
        }
        ExpectRefusedAsDamaged(RunAndReadBoxes(GameOptions(s, exe), {"Error"}), s);
        EXPECT_EQ(c.exe, ReadBytes(exe)) << "the executable is only read";
    }
}

// A compressed game whose stream or decompressor is damaged is as damaged
// as a cut plain one: the same box, exit code 1, nothing loaded, TEMP empty.
TEST(EndToEnd, DamagedCompressedGameShowsTheSameBoxAndLeavesNothing) {
    const std::vector<uint8_t> launcher = ReadBytes(LauncherPath());
    const std::vector<uint8_t> stream = pack::CompressStream(pack::WriteEntries(Entries()));
    // The compressor entry with these bytes as the library, then the stream.
    const auto compressed = [](const std::vector<uint8_t>& library, std::vector<uint8_t> rest) {
        std::vector<uint8_t> pack = pack::WriteEntries({{"compress.dll", library}});
        pack.resize(pack.size() - 4);  // no terminator: the stream follows the entry
        pack.insert(pack.end(), rest.begin(), rest.end());
        return pack;
    };
    std::vector<uint8_t> flipped = stream;
    flipped[flipped.size() / 2] ^= 0x55;
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    const std::vector<uint8_t> compressor = ReadBytes(CompressorPath());
    const struct {
        const char* name;
        std::vector<uint8_t> pack;
    } cases[] = {
        {"flipped_byte", compressed(compressor, flipped)},
        {"stream_cut_short", compressed(compressor, cut)},
        {"block_only_decompressor_returns_minus_one",
         compressed(ReadBytes(StandInPath("compress_blockonly")), flipped)},
        // A library of other exports, which logs nothing when it loads.
        {"decompressor_without_either_export",
         compressed(ReadBytes(testkit::ThisProgramFolder() + "..\\standins\\planted\\version.dll"), stream)},
        {"decompressor_that_is_no_library", compressed({'M', 'Z', 'n', 'o'}, stream)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("damaged_compressed_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteBytes(exe, pack::AppendPack(launcher, c.pack, pack::kModeRun, 0)));
        ExpectRefusedAsDamaged(RunAndReadBoxes(GameOptions(s, exe), {"Error"}), s);
    }
}

// A whole image whose one reference lies past the end of its code: patching
// it would write outside the code block.
std::vector<uint8_t> ImageWithAReferenceOutsideItsCode() {
    image::ExeImage image;
    image.libraries = {{1, "orvelcore.dll", 0}};
    image.code = {0xC3};
    image.references = {{64, image::kRefCell, 4}};
    return image::WriteImage(image);
}

// A game whose program image is missing or refused by the checks cannot
// run at all: the player is told that the game is damaged, as for a pack
// that does not match its record, instead of a double-click that does
// nothing.
TEST(EndToEnd, ProgramImageThatCannotBeLoadedIsADamagedGame) {
    const struct {
        const char* name;
        std::vector<pack::FileEntry> entries;
    } cases[] = {
        {"no program image", {FileEntryOf("orvelcore.dll", StandInPath("standin_core"))}},
        {"an image cut in the middle of a field",
         {{"_virtual.dat", {'c', 'u', 't', ' ', 's', 'h', 'o', 'r', 't', ' ', 'h', 'e', 'r', 'e'}},
          FileEntryOf("orvelcore.dll", StandInPath("standin_core"))}},
        {"an image the checks refuse",
         {{"_virtual.dat", ImageWithAReferenceOutsideItsCode()},
          FileEntryOf("orvelcore.dll", StandInPath("standin_core"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s("no_image");
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteGame(exe, c.entries));
        ExpectRefusedAsDamaged(RunAndReadBoxes(GameOptions(s, exe), {"Error"}), s);
    }
}

TEST(EndToEnd, MissingLibraryIsShownAloneWhenTheCoreWasNotReached) {
    Scratch s("missing_library");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, EntriesWithAMissingLibraryFirst()));
    const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error"});
    const auto& boxes = run.boxes;
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Could not find a DLL (..\\plugins-licensed\\NoSuchPlugin.dll)", boxes[0].text);
}

TEST(EndToEnd, MediaExportWritesARunnableCopy) {
    Scratch s("media");
    const std::string exe = s.game + "\\game.exe";
    auto entries = Entries();
    entries.push_back({"media\\a.txt", {'a', 'b', 'c'}});
    entries.push_back({"media\\sounds\\b.wav", {1, 2, 3, 4}});
    entries.push_back({"media\\a\\b\\c.bin", {5, 6}});
    ASSERT_TRUE(WriteGame(exe, entries, pack::kModeMediaExport));

    // Started from another folder that holds a file of the same name, the
    // export still reads the executable itself, by its full path; the media
    // folder is made in the folder it was started in.
    Scratch elsewhere("media_elsewhere");
    const std::string startedIn = elsewhere.root + "\\start";
    ASSERT_TRUE(CreateDirectoryA(startedIn.c_str(), nullptr));
    const std::vector<uint8_t> decoy = ReadBytes(LauncherPath());
    ASSERT_TRUE(WriteBytes(startedIn + "\\game.exe", decoy));
    const auto started = RunAndReadBoxes(GameOptions(elsewhere, exe, "", startedIn));
    ASSERT_TRUE(started.finished);
    EXPECT_EQ(0u, started.exitCode);
    EXPECT_TRUE(FolderEntries(elsewhere.temp).empty());
    EXPECT_EQ(decoy, ReadBytes(startedIn + "\\game.exe")) << "the file of the same name is only passed by";
    EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c'}), ReadBytes(startedIn + "\\game\\a.txt"));
    const std::vector<uint8_t> copyThere = ReadBytes(startedIn + "\\game\\game.exe");
    EXPECT_GT(copyThere.size(), decoy.size()) << "the copy carries the game's pack";
    EXPECT_FALSE(Exists(s.game + "\\game")) << "nothing is made beside the executable";

    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::string media = s.game + "\\game";
    EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c'}), ReadBytes(media + "\\a.txt"));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), ReadBytes(media + "\\sounds\\b.wav"));
    EXPECT_EQ((std::vector<uint8_t>{5, 6}), ReadBytes(media + "\\a\\b\\c.bin"));
    ASSERT_TRUE(Exists(media + "\\game.exe"));
    EXPECT_FALSE(AnyLineContains(ReadLines(s.log), "StandInPrint")) << "export mode runs nothing";
    // Nothing is copied into the work folder for an export: it goes at once.
    EXPECT_TRUE(FolderEntries(s.temp).empty());

    EXPECT_EQ(copyThere, ReadBytes(media + "\\game.exe")) << "the same copy, wherever it was started from";

    // The copy, started from the media folder, runs and leaves TEMP empty too.
    const auto copy = RunAndReadBoxes(GameOptions(s, media + "\\game.exe", "", media));
    ASSERT_TRUE(copy.finished);
    EXPECT_EQ(0u, copy.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='hello from the program' line=13"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

// A media export that cannot write a file says which and fails, and
// leaves nothing of the export behind. Here the copy's path passes the
// path limit (the media folder is named after the exe, which the copy's
// path then holds twice) while the media file's does not.
TEST(EndToEnd, MediaExportWhoseCopyCannotBeWrittenSaysSoAndFails) {
    Scratch s("media_copy_too_long");
    char full[MAX_PATH];
    const DWORD folderLength = GetFullPathNameA(s.game.c_str(), MAX_PATH, full, nullptr);
    ASSERT_GT(folderLength, 0u);
    // folder\NAME.exe fits; folder\NAME\NAME.exe does not.
    const size_t nameLength = (262 - folderLength) / 2 + 4;
    ASSERT_LT(folderLength + 1 + nameLength, 260u);
    const std::string exeName = std::string(nameLength - 4, 'g') + ".exe";
    const std::string copy = std::string(full) + "\\" + exeName.substr(0, nameLength - 4) + "\\" + exeName;
    ASSERT_GE(copy.size(), 260u);
    const std::string exe = s.game + "\\" + exeName;
    auto entries = Entries();
    entries.push_back({"media\\a.txt", {'a', 'b', 'c'}});
    ASSERT_TRUE(WriteGame(exe, entries, pack::kModeMediaExport));

    const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, run.boxes.size());
    EXPECT_NE(std::string::npos, run.boxes[0].text.find(copy)) << run.boxes[0].text;
    EXPECT_EQ(std::vector<std::string>{exeName}, FolderEntries(s.game)) << "nothing of the export stays";
    EXPECT_TRUE(FolderEntries(s.temp).empty());
    EXPECT_FALSE(Exists(s.log));
}

// Started in a folder where nothing can be written (a read-only file
// system, which root cannot write to either), the export's first media
// file is named in the box.
TEST(EndToEndReadOnlyFolder, AMediaExportThatCannotWriteItsFilesSaysWhichAndFails) {
    char readOnly[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("KESH_READONLY_TEMP", readOnly, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "run through ctest, which mounts the read-only folder";
    Scratch s("media_readonly");
    const std::string exe = s.game + "\\game.exe";
    auto entries = Entries();
    entries.push_back({"media\\a.txt", {'a', 'b', 'c'}});
    entries.push_back({"media\\b.txt", {'d'}});
    ASSERT_TRUE(WriteGame(exe, entries, pack::kModeMediaExport));

    const auto run = RunAndReadBoxes(GameOptions(s, exe, "", readOnly), {"Error"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, run.boxes.size());
    EXPECT_NE(std::string::npos, run.boxes[0].text.find(std::string(readOnly) + "\\game\\a.txt")) << run.boxes[0].text;
    EXPECT_TRUE(FolderEntries(readOnly).empty());
    EXPECT_TRUE(FolderEntries(s.temp).empty());
    EXPECT_FALSE(Exists(s.log));
}

std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

bool WriteWide(const std::string& utf8Path, const std::vector<uint8_t>& bytes) {
    HANDLE file =
        CreateFileW(Wide(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::vector<uint8_t> ReadWide(const std::string& utf8Path) {
    std::vector<uint8_t> bytes;
    HANDLE file =
        CreateFileW(Wide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    uint8_t piece[4096];
    DWORD got = 0;
    while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got != 0)
        bytes.insert(bytes.end(), piece, piece + got);
    CloseHandle(file);
    return bytes;
}

// Names as a game maker typed them reach the player's disk unchanged: the
// pack tool (its code, run here in-process through the wide file functions)
// stores them in code page 1252, and the launcher's media export writes them
// with the ANSI functions of a Windows whose code page that is.
TEST(EndToEnd, MediaExportWritesTheNamesTheGameMakerTyped) {
    ASSERT_EQ(1252u, GetACP()) << "the test bed's ANSI code page";
    Scratch s("media_names");
    const std::string source = s.root + "\\source";
    CreateDirectoryA(source.c_str(), nullptr);
    CreateDirectoryA((source + "\\media").c_str(), nullptr);
    CreateDirectoryW(Wide(source + "\\media\\Ärger").c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(source + "\\program.dat", Program(Ending::Normally)));
    ASSERT_TRUE(WriteWide(source + "\\media\\café.png", {'p', 'n', 'g'}));
    ASSERT_TRUE(WriteWide(source + "\\media\\Ärger\\ß.wav", {1, 2, 3}));
    const std::string exe = s.game + "\\game.exe";
    std::ostringstream out, err;
    ASSERT_EQ(0, keshpack::RunKeshpack(
                     {"build", "--launcher", LauncherPath(), "--image", source + "\\program.dat", "--output", exe,
                      "--mode", "media", "--media", source + "\\media", "orvelcore.dll=" + StandInPath("standin_core")},
                     out, err))
        << err.str();

    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::string media = s.game + "\\game";
    EXPECT_EQ((std::vector<uint8_t>{'p', 'n', 'g'}), ReadWide(media + "\\café.png"));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadWide(media + "\\Ärger\\ß.wav"));

    const auto copy = RunAndReadBoxes(GameOptions(s, media + "\\game.exe", "", media));
    ASSERT_TRUE(copy.finished);
    EXPECT_EQ(0u, copy.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='hello from the program' line=13"));
}

TEST(EndToEnd, ExternalPackFileRunsAndStays) {
    Scratch s("external");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteBytes(exe, ReadBytes(LauncherPath())));
    const auto packBytes = pack::WriteEntries(Entries());
    ASSERT_TRUE(WriteBytes(s.game + "\\game.pck", packBytes));
    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "line=13"));
    EXPECT_EQ(packBytes, ReadBytes(s.game + "\\game.pck"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

TEST(EndToEnd, CompressedPackRuns) {
    Scratch s("compressed");
    const std::string exe = s.game + "\\game.exe";
    const auto packed = pack::WriteCompressedEntries(ReadBytes(CompressorPath()), Entries());
    ASSERT_TRUE(WriteBytes(exe, pack::AppendPack(ReadBytes(LauncherPath()), packed, pack::kModeRun, 0)));
    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "line=13"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

TEST(EndToEnd, TwoLaunchersAtOnceBothRun) {
    Scratch s("concurrent");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries()));
    const testkit::LaunchOptions options = s.Options(exe);
    const testkit::RunningProcess first = testkit::LaunchDetached(options);
    ASSERT_TRUE(first);
    const testkit::RunningProcess second = testkit::LaunchDetached(options);
    ASSERT_TRUE(second);
    HANDLE both[2] = {first.process.get(), second.process.get()};
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, 900000));
    DWORD a = 99, b = 99;
    GetExitCodeProcess(first.process.get(), &a);
    GetExitCodeProcess(second.process.get(), &b);
    EXPECT_EQ(0u, a);
    EXPECT_EQ(0u, b);
    int finished = 0;
    for (const auto& line : ReadLines(s.log))
        if (line.find("line=13") != std::string::npos) ++finished;
    EXPECT_EQ(2, finished) << "each run must have found its own files";
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

TEST(EndToEnd, StaleWorkFoldersGoByTheDayRuleWhileARecentOneStays) {
    Scratch s("stale");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries()));
    auto makeFile = [](const std::string& path, int daysAgo) {
        ASSERT_TRUE(WriteBytes(path, {'x'}));
        ASSERT_TRUE(SetLastWriteDaysAgo(path, daysAgo));
    };
    CreateDirectoryA((s.temp + "\\keshdata").c_str(), nullptr);
    makeFile(s.temp + "\\keshdata\\old.dll", 5);
    CreateDirectoryA((s.temp + "\\keshdata2").c_str(), nullptr);
    makeFile(s.temp + "\\keshdata2\\running.dll", 0);
    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(Exists(s.temp + "\\keshdata"));
    EXPECT_TRUE(Exists(s.temp + "\\keshdata2\\running.dll"));
    EXPECT_FALSE(Exists(s.temp + "\\keshdata3")) << "this run's own folder";
}

const char kHandshakeCaption[] =
    "Kesh App has deposited the glob struct in the filemap as a DWORD, and now wants to OWN this "
    "mutex...give it to me!";

TEST(EndToEnd, DebuggerReceivesTheSharedRecordAddress) {
    Scratch s("debugger");
    const std::string exe = s.game + "\\my Game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries()));
    testkit::FakeDebugger debugger(exe, "keshdbg", 7);
    // The name the launcher must use, formed here by the rule itself: only
    // ':', '\\' and '/' change; blanks and letter case stay.
    std::string mutexName = exe + "(Mutex)";
    for (char& c : mutexName)
        if (c == ':' || c == '\\' || c == '/') c = '_';
    ASSERT_EQ(mutexName, debugger.mutexName);
    ASSERT_TRUE(debugger.Ready());
    const auto run = RunAndReadBoxes(GameOptions(s, exe), {kHandshakeCaption});
    const auto& boxes = run.boxes;
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(mutexName, boxes[0].text);
    char expected[32];
    wsprintfA(expected, "GetGlobPtr result=0x%08lX", static_cast<unsigned long>(debugger.FirstWord()));
    EXPECT_NE(0u, debugger.FirstWord());
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), expected)) << expected;
}

// The request as the debugger writes it: only the word itself, in any letter
// case, within the stated length, starts the handshake.
TEST(EndToEnd, OnlyTheRequestWordStartsTheHandshake) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t statedLength;
        bool answered;
    };
    const Case cases[] = {
        {"capitals", "KESHDBG", 7, true},
        {"zero_eighth_byte", std::string("keshdbg\0", 8), 8, true},
        {"length_6", "keshdbg", 6, false},
        {"trailing_blank", "keshdbg ", 8, false},
        {"other_word", "keshdbx", 7, false},
        // Stated lengths far past the debugger's 4096-byte mapping: the text
        // is read only up to the mapping's end.
        {"long_length_zero_after_word", std::string("KeshDbg\0", 8), 0x10000000, true},
        {"long_length_no_zero", std::string(4092, 'k'), 0x7FFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("handshake_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        ASSERT_TRUE(WriteGame(exe, Entries()));
        testkit::FakeDebugger debugger(exe, c.text, c.statedLength);
        ASSERT_TRUE(debugger.Ready());
        const auto run = RunAndReadBoxes(GameOptions(s, exe), {kHandshakeCaption});
        const auto& boxes = run.boxes;
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(c.answered ? 1u : 0u, boxes.size());
        if (c.answered) {
            EXPECT_NE(0u, debugger.FirstWord());
        } else {
            EXPECT_EQ(c.statedLength, debugger.FirstWord()) << "the mapping is not written";
        }
        // The debugger's text after the first word is never overwritten.
        const std::vector<uint8_t> after = debugger.Bytes(c.text.size());
        EXPECT_EQ(std::string(after.begin(), after.end()), c.text);
        EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "line=13")) << "the program ran";
    }
}

TEST(EndToEnd, HandshakeAfterALinkThatFailedBeforeTheCoreDepositsZero) {
    Scratch s("handshake_failed_link");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, EntriesWithAMissingLibraryFirst()));
    testkit::FakeDebugger debugger(exe, "keshdbg", 7);
    ASSERT_TRUE(debugger.Ready());
    const auto run = RunAndReadBoxes(GameOptions(s, exe), {kHandshakeCaption, "Error"});
    const auto handshakeBoxes = run.BoxesCaptioned(kHandshakeCaption);
    const auto errorBoxes = run.BoxesCaptioned("Error");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(1u, handshakeBoxes.size());
    EXPECT_EQ(debugger.mutexName, handshakeBoxes[0].text);
    EXPECT_EQ(0u, debugger.FirstWord());
    ASSERT_EQ(1u, errorBoxes.size());
    EXPECT_EQ("Could not find a DLL (..\\plugins-licensed\\NoSuchPlugin.dll)", errorBoxes[0].text);
}

TEST(EndToEnd, NoDebuggerNoHandshakeBox) {
    Scratch s("handshake_none");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, Entries()));
    const auto run = RunAndReadBoxes(GameOptions(s, exe), {kHandshakeCaption});
    EXPECT_TRUE(run.boxes.empty());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "line=13"));
}

}  // namespace
