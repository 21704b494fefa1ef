/*
 * Supplies what the end-to-end tests share: the waiting game's pack, game launch options, file
 * aging, snapshots of folder trees, the check for a game refused as damaged, and a way to run a
 * shell script on the Linux host under Wine. FileTree gives a lower-cased, byte-for-byte map of a
 * folder, so tests can compare a folder before and after a run. RunHostShell gets the script's
 * Linux paths from HostPath. It then learns the script's result only from files the script writes.
 */
#include "tests/e2e/e2e_support_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "common/unique_any_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"

namespace kesh::e2e {

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    return LineIndex(lines, text) != std::string::npos;
}

size_t LineIndex(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return std::string::npos;
}

pack::FileEntry FileEntryOf(const std::string& name, const std::string& path) { return {name, ReadBytes(path)}; }

// The program passes 5, the number of its error text, to the core library's set-error export, so
// the run stops in its error box. notes.txt lets a test find which work folder is this game's, and
// the media files give that folder nested content.
std::vector<pack::FileEntry> WaitingGame() {
    testkit::ProgramBuilder b;
    b.Display(1, 320, 200, 32).Title("Waiting");
    b.AddLibrary(1, "orvelcore.dll");
    const uint32_t setError = b.AddFunction(1, standin::kSetErrorExport);
    b.SetErrorText(5, "Stopped here");
    b.Statement(7);
    b.Code().PushConstant(5);
    b.CallAndCheck(setError, 1);
    return {{"_virtual.dat", b.Write()},
            FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
            {"notes.txt", {'n'}},
            {"media\\a.png", {'p', 'n', 'g'}},
            {"media\\sounds\\b.wav", {'w', 'a', 'v'}}};
}

testkit::LaunchOptions GameOptions(const Scratch& scratch, const std::string& exe, const std::string& commandLine,
                                   const std::string& currentFolder,
                                   const std::vector<std::pair<std::string, std::string>>& environment) {
    testkit::LaunchOptions options = scratch.Options(exe, commandLine, currentFolder);
    // A name given here replaces the value the scratch options already set for it.
    for (const auto& [name, value] : environment) options.extraEnvironment[name] = value;
    // Set after the scratch options, so it overrides any timeout they chose.
    options.timeoutMs = 600000;
    return options;
}

bool SetLastWriteDaysAgo(const std::string& path, int daysAgo) {
    // Asks for attribute writes only, with every share mode, so the file opens even while a
    // running game has it loaded.
    const UniqueFile file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    if (!file) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // 864000000000 is the number of 100-nanosecond ticks in a day (86400 × 10^7), so 3 days
    // subtracts 2592000000000.
    t.QuadPart -= static_cast<ULONGLONG>(daysAgo) * 864000000000ULL;
    const FILETIME then = {t.LowPart, t.HighPart};
    // Only the last write time changes; the null arguments leave creation and access times as they
    // were.
    return SetFileTime(file.get(), nullptr, nullptr, &then) != 0;
}

namespace {

void CollectTree(const std::string& root, const std::string& relative,
                 std::map<std::string, std::vector<uint8_t>>& tree) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + relative + "\\*").c_str(), &found);
    // A root or subfolder that cannot be listed adds nothing, so a missing root gives an empty
    // map.
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = relative + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CollectTree(root, path, tree);
        } else {
            // Drops the leading separator: from the root, relative is "", so path "\media\a.png"
            // becomes the key "media\a.png".
            std::string key = path.substr(1);
            // Lower-cases ASCII letters only; other bytes stay as they are.
            for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            tree[key] = ReadBytes(root + path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

std::map<std::string, std::vector<uint8_t>> FileTree(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> tree;
    CollectTree(root, "", tree);
    return tree;
}

const char kDamagedGameText[] =
    "The game's files are damaged or incomplete, so the game cannot start.\n\nPlease download the game again.";

std::vector<std::string> BoxTexts(const testkit::RunWithBoxes& run) {
    std::vector<std::string> texts;
    for (const auto& box : run.boxes) texts.push_back(box.text);
    return texts;
}

void ExpectRefusedAsDamaged(const testkit::RunWithBoxes& run, const Scratch& scratch) {
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_EQ(std::vector<std::string>{kDamagedGameText}, BoxTexts(run));
    EXPECT_FALSE(Exists(scratch.log)) << "no library of the game may have been loaded";
    EXPECT_TRUE(FolderEntries(scratch.temp).empty()) << "the work folder and what was written are gone";
}

DWORD CloseBoxAndWait(HWND box, const testkit::RunningProcess& running) {
    testkit::CloseMessageBox(box);
    // Waits at most 120 seconds; if the game has not ended, code keeps STILL_ACTIVE.
    WaitForSingleObject(running.process.get(), 120000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(running.process.get(), &code);
    return code;
}

std::string HostPath(const std::string& windowsPath) {
    using ToUnix = char*(__cdecl*)(const WCHAR*);
    // This export exists only under Wine; elsewhere the lookup gives null and the result is "".
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return "";
    WCHAR wide[MAX_PATH * 2];
    if (MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2) == 0) return "";
    char* unix = toUnix(wide);
    if (unix == nullptr) return "";
    std::string path = unix;
    // The Linux path is copied into path before its buffer is released on the process heap.
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

bool RunHostShell(const std::string& folder, const std::string& script, std::string* output) {
    const std::string status = folder + "\\host_status.txt";
    const std::string printed = folder + "\\host_output.txt";
    const std::string file = folder + "\\host_script.sh";
    // Deletes the last run's status first; otherwise the wait below could end at once on a stale
    // file.
    DeleteFileA(status.c_str());
    // The status is written whole under another name and then renamed, so
    // that it appears complete.
    const std::string hostScript = "{\n" + script + "\n} >'" + HostPath(printed) + "' 2>&1\necho $? >'" +
                                   HostPath(status) + ".part'\nmv '" + HostPath(status) + ".part' '" +
                                   HostPath(status) + "'\n";
    if (!WriteBytes(file, std::vector<uint8_t>(hostScript.begin(), hostScript.end()))) return false;
    // With this process's environment: given a block of its own (as the test
    // kit's launch gives one), Wine started the program but reported failure.
    std::string line = "\"Z:\\bin\\sh\" \"" + HostPath(file) + "\"";
    // CreateProcessA may write into its command line, so it gets this string's own writable,
    // terminated buffer.
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // A null environment makes the shell inherit this process's environment.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // Wine gives no handle that waits for a Linux program: its status file
    // tells when it is done. The limit is a guard for a loaded machine.
    for (int waited = 0; !Exists(status) && waited < 600000; waited += 50) Sleep(50);
    if (output != nullptr) {
        const std::vector<uint8_t> bytes = ReadBytes(printed);
        output->assign(bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> code = ReadBytes(status);
    // Only the text "0\n", written by echo $?, counts as success; a status that never appeared
    // reads as empty, so the result is false.
    return std::string(code.begin(), code.end()) == "0\n";
}

}  // namespace kesh::e2e
