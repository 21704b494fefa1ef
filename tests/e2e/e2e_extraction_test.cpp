// Extraction end to end: the real launcher.exe writes the work folder exactly
// as the pack tool extracts the same game, leaves TEMP empty however deep its
// folders go, and fails whole (a box, exit code 1, nothing partial left,
// nothing planted run) when a file cannot be written.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/unique_any_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using testkit::MessageBoxWatcher;
using Bytes = std::vector<uint8_t>;

Bytes Program() { return testkit::PrintingProgram("E2E", "the program ran", 13); }

// Deterministic bytes that differ with size and seed, so each entry has its own contents without
// reading any file.
Bytes Pattern(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 11);
    return bytes;
}

std::vector<pack::FileEntry> GameEntries() {
    return {{"_virtual.dat", Program()},     FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
            {"icon.ico", Bytes{1, 2, 3}},    {"media\\a\\b\\c.bin", Pattern(70000, 1)},
            {"media\\a\\d.txt", Bytes{'d'}}, {"fx\\glow.fx", Bytes{}}};
}

// The tools are looked for in the bin folder that sits beside the test program's own folder.
std::string BinPath(const char* name) { return testkit::ThisProgramFolder() + "..\\bin\\" + name; }

// True only when keshpack finished within the ten-minute timeout and exited with 0; a hang or any
// failure code counts as false.
bool KeshpackExtract(const std::string& file, const std::string& to) {
    testkit::LaunchOptions options;
    options.program = BinPath("keshpack.exe");
    options.commandLine = "extract \"" + file + "\" --to \"" + to + "\"";
    options.timeoutMs = 600000;
    const testkit::LaunchResult result = testkit::LaunchAndWait(options);
    return result.finished && result.exitCode == 0;
}

// If FormatMessageA fails the buffer stays empty and so does the result. Trailing CR and LF are
// stripped so the text can be compared with the end of a box's text.
std::string SystemText(DWORD error) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The exact text of the box the launcher shows when a file of the pack cannot be written: a fixed
// line, the work folder, a blank line, then the system's message for the error.
std::string WriteFailureText(const std::string& workFolder, DWORD error) {
    return "The game's files could not be written to the folder\n" + workFolder + "\n\n" + SystemText(error);
}

// The work folder as the program finds it at its first call, against what
// `keshpack extract` gives for the same game.
TEST(Extraction, WorkFolderEqualsWhatThePackToolExtracts) {
    enum class Form { Plain, CompressedStream, CompressedBlockOnly, External };
    struct Case {
        const char* name;
        Form form;
    };
    const Case cases[] = {{"plain", Form::Plain},
                          {"compressed_stream", Form::CompressedStream},
                          {"compressed_block_only", Form::CompressedBlockOnly},
                          {"external", Form::External}};
    const std::vector<uint8_t> launcher = ReadBytes(LauncherPath());
    ASSERT_FALSE(launcher.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("same_as_tool_") + c.name);
        const std::string exe = s.game + "\\game.exe";
        const auto entries = GameEntries();
        // Appended packs are read from the game's exe itself, so keshpack is given the exe; only
        // the external form points it at game.pck.
        std::string packFile = exe;
        switch (c.form) {
            case Form::Plain: ASSERT_TRUE(WriteGame(exe, entries)); break;
            case Form::CompressedStream:
            case Form::CompressedBlockOnly: {
                const Bytes dll = c.form == Form::CompressedStream ? ReadBytes(CompressorPath())
                                                                   : ReadBytes(StandInPath("compress_blockonly"));
                ASSERT_FALSE(dll.empty());
                ASSERT_TRUE(WriteBytes(
                    exe, pack::AppendPack(launcher, pack::WriteCompressedEntries(dll, entries), pack::kModeRun, 0)));
                break;
            }
            case Form::External:
                packFile = s.game + "\\game.pck";
                ASSERT_TRUE(WriteBytes(exe, launcher));
                ASSERT_TRUE(WriteBytes(packFile, pack::WriteEntries(entries)));
                break;
        }
        const std::string snapshot = s.root + "\\snapshot";
        const auto run = RunAndReadBoxes(
            GameOptions(s, exe, "", "", {{std::string("KESH_STANDIN_SNAPSHOT:orvelcore.dll"), snapshot}}));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "the program ran"));
        EXPECT_TRUE(FolderEntries(s.temp).empty()) << "the work folder is gone after the run";

        const std::string expected = s.root + "\\expected";
        ASSERT_TRUE(KeshpackExtract(packFile, expected));
        auto written = FileTree(snapshot);
        // The run's own mark is no file of the pack.
        EXPECT_EQ(1u, written.erase("_keshrun.id"));
        const auto extracted = FileTree(expected);
        // Plain and external forms hold just the six entries; the compressed forms have one more
        // file, the decompressor library the pack was written with.
        EXPECT_EQ(written.size(), c.form == Form::Plain || c.form == Form::External ? 6u : 7u);
        EXPECT_TRUE(written == extracted)
            << written.size() << " files in the work folder, " << extracted.size() << " from the pack tool";
    }
}

TEST(Extraction, MediaOnlyInNestedFoldersLeavesTempEmpty) {
    Scratch s("nested_media");
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, {{"_virtual.dat", Program()},
                                FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
                                {"media\\a\\b\\c.bin", Bytes{'c'}}}));
    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "the program ran"));
    EXPECT_TRUE(FolderEntries(s.temp).empty()) << "media\\a\\b, media\\a and media go, then the work folder";
}

// Another process holds a file that the pack writes, open without sharing,
// from the moment the work folder appears (a sweep cannot delete it either).
TEST(Extraction, AFileHeldByAnotherProcessFailsTheRunWithTheBox) {
    Scratch s("held_file");
    const std::string exe = s.game + "\\game.exe";
    // A large first entry gives the holder time to plant its file.
    ASSERT_TRUE(WriteGame(exe, {{"filler.bin", Pattern(48u << 20, 2)},
                                {"_virtual.dat", Program()},
                                FileEntryOf("orvelcore.dll", StandInPath("standin_core"))}));
    testkit::LaunchOptions options;
    options.program = exe;
    options.temp = s.temp;
    options.currentFolder = s.game;
    options.extraEnvironment["KESH_STANDIN_LOG"] = s.log;
    MessageBoxWatcher watcher("Error");
    const testkit::RunningProcess process = testkit::LaunchDetached(options);
    ASSERT_TRUE(process);
    const std::string work = s.temp + "\\keshdata";
    const std::string planted = work + "\\orvelcore.dll";
    kesh::UniqueFile held;
    // Polls about once a millisecond until keshdata appears, then makes one attempt to create the
    // file. CREATE_NEW fails if the launcher already wrote it, and the loop stops there so the
    // assert below reports the lost race. The zero share mode is what makes the launcher's own
    // open fail with a sharing violation.
    for (int i = 0; i < 60000 && !held; ++i) {
        if (GetFileAttributesA(work.c_str()) != INVALID_FILE_ATTRIBUTES) {
            held.reset(CreateFileA(planted.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
            if (!held) break;
        } else {
            Sleep(1);
        }
    }
    ASSERT_TRUE(held) << "the launcher wrote the file before it could be planted";
    const Bytes plantedBytes = ReadBytes(StandInPath("standin_core_bare"));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(held.get(), plantedBytes.data(), static_cast<DWORD>(plantedBytes.size()), &written, nullptr));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.process.get(), 600000));
    // Starts at a value the launcher never returns in this test, so a failed GetExitCodeProcess
    // cannot pass for exit code 1.
    DWORD exitCode = 99;
    GetExitCodeProcess(process.process.get(), &exitCode);
    const auto boxes = watcher.Stop();
    // The handle is closed only after the run ends. Without sharing, neither the read of the
    // planted bytes nor the listing below could see the file while it was still held.
    held.reset();

    EXPECT_EQ(1u, exitCode);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(boxes[0].text, WriteFailureText(s.temp + "\\\\keshdata", ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(Exists(s.log)) << "no library, planted or not, was loaded";
    // The folder outlives the run, so it keeps the run's mark: the next start removes it.
    std::vector<std::string> left = FolderEntries(work);
    // FolderEntries gives no order, so the entries are sorted before they are compared with the
    // sorted list.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"_keshrun.id", "orvelcore.dll"})) << "nothing of the pack is left";
    EXPECT_EQ(ReadBytes(planted), plantedBytes);
}

// TEMP on a drive too small for the pack: the write that finds the disk full
// fails the run, and what was written before goes again.
TEST(Extraction, AFullDiskFailsTheRunWithTheBoxAndLeavesNothing) {
    const char* drive = "K:\\";
    // Skips when no small K: drive is mounted, since no disk could run full otherwise.
    if (GetDriveTypeA(drive) == DRIVE_NO_ROOT_DIR) {
        GTEST_SKIP() << "no small drive K: (scripts/wine-env.sh mounts a 2 MiB tmpfs there when run as root)";
    }
    Scratch s("disk_full");
    const std::string temp = std::string(drive) + "disk_full_temp";
    // Clears what an earlier run left, so CreateDirectoryA succeeds and the folder starts empty.
    RemoveTree(temp);
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, {{"_virtual.dat", Program()},
                                {"media\\big.bin", Pattern(6u << 20, 3)},
                                FileEntryOf("orvelcore.dll", StandInPath("standin_core"))}));
    testkit::LaunchOptions options;
    options.program = exe;
    options.temp = temp;
    options.currentFolder = s.game;
    options.extraEnvironment["KESH_STANDIN_LOG"] = s.log;
    options.timeoutMs = 600000;
    MessageBoxWatcher watcher("Error");
    const auto run = testkit::LaunchAndWait(options);
    const auto boxes = watcher.Stop();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(boxes[0].text, WriteFailureText(temp + "\\\\keshdata", ERROR_DISK_FULL));
    EXPECT_FALSE(Exists(s.log)) << "nothing was loaded";
    // The work folder is expected to survive but be empty: every file written before the failure
    // is removed again.
    EXPECT_TRUE(FolderEntries(temp + "\\keshdata").empty()) << "nothing partial is left";
    // The temp folder is on the shared small drive, so it is removed to free space for later runs.
    RemoveTree(temp);
}

}  // namespace
