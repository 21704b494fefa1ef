// The native keshpack run as a child process, the way a game maker runs it:
// a build interrupted by a signal, killed outright or failing midway leaves
// the old game byte for byte and no staging file; the progress line is drawn
// on a terminal and nowhere else.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "tests/tools/keshpack_output_support.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tools/keshpack/system/progress.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

using test::BuildInputs;
using test::RandomBytes;

// How the child is started.
struct ChildSetup {
    std::vector<std::string> environment;  // NAME=VALUE added to the test's own
    int stdoutFd = -1;                     // a pipe; -1: a file in the folder
    int stderrFd = -1;                     // a terminal; -1: a file beside stdout's
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE: a disk that fills up
    mode_t umask = 022;
    int startFd = -1;  // when given, the child waits for a byte on it before it starts keshpack
    std::string outName = "child.out", errName = "child.err";
};

// A started keshpack; its stdout and stderr go to files in the folder.
class Child {
public:
    Child(const ToolFolder& folder, const std::vector<std::string>& args, const ChildSetup& setup = {})
        : m_out(folder.Path(setup.outName)), m_err(folder.Path(setup.errName)) {
        // Everything exec needs is made before fork: after it, only calls
        // that are safe in a forked child.
        std::vector<std::string> argStrings = {KESHPACK_TOOL};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings = setup.environment;
        for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (std::string& a : argStrings) argv.push_back(a.data());
        for (std::string& e : envStrings) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            // As a shell starts a program in the foreground: the interrupts
            // act, whatever the test runner ignores.
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
            ::umask(setup.umask);
            if (setup.startFd >= 0) {
                char go = 0;
                while (read(setup.startFd, &go, 1) < 0 && errno == EINTR) {
                }
            }
            if (setup.fileSizeLimit != RLIM_INFINITY) {
                signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
                const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int out =
                setup.stdoutFd >= 0 ? setup.stdoutFd : open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err =
                setup.stderrFd >= 0 ? setup.stderrFd : open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        EXPECT_GT(m_pid, 0) << std::strerror(errno);
    }
    ~Child() {
        if (m_pid > 0 && m_status < 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }

    pid_t Pid() const { return m_pid; }
    int Wait() {
        if (m_status < 0 && m_pid > 0) {
            while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
            }
        }
        return m_status;
    }
    std::string Out() const { return Text(m_out); }
    std::string Err() const { return Text(m_err); }

private:
    static std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string m_out, m_err;
    pid_t m_pid = -1;
    int m_status = -1;
};

// A staging file or a build's lock, of any output.
bool IsStaging(const std::string& name) { return name.find(".keshpack") != std::string::npos; }

std::vector<std::string> StagingFiles(const ToolFolder& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(folder.Path("")))) {
        const std::string name = e.path().filename().u8string();
        if (IsStaging(name)) names.push_back(name);
    }
    return names;
}

// The name of the staging file that the process made for game.exe, or empty.
// Earlier keshpacks' names had no nonce: the tests run against them too.
std::string StagingFileOf(const ToolFolder& folder, pid_t pid) {
    const std::string prefix = ".game.exe.keshpack-" + std::to_string(pid);
    for (const std::string& name : StagingFiles(folder)) {
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
            (name[prefix.size()] == '-' || name[prefix.size()] == '.')) {
            return name;
        }
    }
    return "";
}

// Until the child has made its own staging file for game.exe, or has ended.
// The guard is generous for a loaded machine; nothing is measured by it.
bool WaitForStaging(const ToolFolder& folder, Child& child) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (!StagingFileOf(folder, child.Pid()).empty()) return true;
        int status = 0;
        if (waitpid(child.Pid(), &status, WNOHANG) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Until the text is in the file, or the guard passes.
bool WaitForText(const std::string& path, const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp) {
        std::ifstream in(path, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (Contains(now, text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// An old game in the folder, and a build over it that takes seconds: 96 MiB
// of random bytes through deflate at its best compression.
struct SlowBuildOverAGame {
    SlowBuildOverAGame() : in(folder), game(folder.Path("game.exe")) {
        const std::string notes = folder.Write("notes.txt", Bytes("the old game"));
        const ToolRun first = Keshpack(in.Args(game, {notes}));
        EXPECT_EQ(first.code, kExitOk) << first.err;
        oldGame = folder.Read("game.exe");
        slowArgs = in.Args(game, {"--compress=" + in.dll, folder.Write("random.bin", RandomBytes(size_t{96} << 20))});
    }

    ToolFolder folder;
    BuildInputs in;
    std::string game;
    std::vector<uint8_t> oldGame;
    std::vector<std::string> slowArgs;
};

TEST(KeshpackProcess, AnInterruptedBuildLeavesTheOldGameAndNoStagingFile) {
    SlowBuildOverAGame s;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signalNumber));
        Child child(s.folder, s.slowArgs);
        ASSERT_TRUE(WaitForStaging(s.folder, child)) << child.Err();
        ASSERT_EQ(kill(child.Pid(), signalNumber), 0);
        const int status = child.Wait();
        // Ended by the signal itself, as the shell must see it, and before
        // the build could finish.
        EXPECT_TRUE(WIFSIGNALED(status)) << status << " " << child.Err();
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signalNumber);
        }
        EXPECT_EQ(s.folder.Read("game.exe"), s.oldGame);
        EXPECT_EQ(StagingFiles(s.folder), std::vector<std::string>{});
    }
}

// "keshpack build -v ... | head -2": head ends after two lines, and the
// build's next line ends it by SIGPIPE, midway: the old game stays, and no
// staging file or lock is left.
TEST(KeshpackProcess, ABuildWhoseListingGoesToAPipeThatClosesLeavesNothing) {
    SlowBuildOverAGame s;
    // The listing's lines come quickly up to the slow file, and one more after it.
    std::vector<std::string> args = s.slowArgs;
    args.insert(args.end(), {"-v", s.folder.Path("notes.txt")});
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);  // the child keeps only its stdout
    ChildSetup setup;
    setup.stdoutFd = pipeFds[1];
    Child child(s.folder, args, setup);
    close(pipeFds[1]);
    // What head -2 does: two lines read, then the pipe closed.
    std::string read;
    char c = 0;
    while (std::count(read.begin(), read.end(), '\n') < 2 && ::read(pipeFds[0], &c, 1) == 1) read += c;
    close(pipeFds[0]);
    EXPECT_TRUE(Contains(read, "_virtual.dat")) << read;
    const int status = child.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status << " " << child.Err();
    EXPECT_EQ(s.folder.Read("game.exe"), s.oldGame);
    EXPECT_EQ(StagingFiles(s.folder), std::vector<std::string>{});
}

// SIGKILL leaves the staging file and the lock; the next build in the folder
// removes them, whatever its output, but not the staging file of a build
// that still runs (this test's process stands for one), nor a file of
// another name.
TEST(KeshpackProcess, AKilledBuildsStagingFileIsRemovedByTheNextBuildInTheFolder) {
    SlowBuildOverAGame s;
    {
        Child child(s.folder, s.slowArgs);
        ASSERT_TRUE(WaitForStaging(s.folder, child)) << child.Err();
        ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
        child.Wait();
        EXPECT_NE(StagingFileOf(s.folder, child.Pid()), "");
    }
    EXPECT_EQ(s.folder.Read("game.exe"), s.oldGame);
    const std::string running = ".game.exe.keshpack-" + std::to_string(getpid()) + "-0123456789abcdef.tmp";
    s.folder.Write(running, Bytes("a build that still runs"));
    const std::string notOurs = ".game.exe.keshpack-12x.tmp";
    s.folder.Write(notOurs, Bytes("x"));

    Child next(s.folder, s.in.Args(s.folder.Path("other.exe"), {s.folder.Path("notes.txt")}));
    EXPECT_EQ(next.Wait(), 0) << next.Err();
    std::vector<std::string> after = StagingFiles(s.folder), kept = {running, notOurs};
    std::sort(after.begin(), after.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(after, kept);
    EXPECT_EQ(s.folder.Read("game.exe"), s.oldGame);
}

// A link or a file that someone put at the name the build used to write
// under (".NAME.keshpack-PID.tmp", which anyone could foresee) is neither
// written through nor taken: the build makes its own staging file, its
// game gets the mode a new program gets (not the planted file's), the
// link's target stays as it was, and the next build removes the planted
// names once their process is gone.
TEST(KeshpackProcess, APlantedLinkOrFileAtTheStagingNameIsNeverWrittenThrough) {
    const struct {
        const char* planted;
        bool link;
    } cases[] = {{"a link to another file", true}, {"a file that anyone may write", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        ToolFolder f;
        const BuildInputs in(f);
        const std::vector<uint8_t> victim = Bytes("a file the build must not touch");
        const std::string victimPath = f.Write("victim.txt", victim);
        int start[2];
        ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
        ChildSetup setup;
        setup.startFd = start[0];
        setup.umask = 027;
        Child child(f, in.Args(f.Path("game.exe"), {f.Write("notes.txt", Bytes("notes"))}), setup);
        close(start[0]);
        const std::string planted = f.Path(".game.exe.keshpack-" + std::to_string(child.Pid()) + ".tmp");
        if (c.link) {
            ASSERT_EQ(symlink(victimPath.c_str(), planted.c_str()), 0);
        } else {
            f.Write(".game.exe.keshpack-" + std::to_string(child.Pid()) + ".tmp", Bytes("planted"));
            ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
        }
        ASSERT_EQ(write(start[1], "g", 1), 1);
        close(start[1]);
        EXPECT_EQ(child.Wait(), 0) << child.Err();

        EXPECT_EQ(f.Read("victim.txt"), victim);
        const mode_t game = ModeOf(f.Path("game.exe"));
        EXPECT_TRUE(S_ISREG(game)) << std::oct << game;
        EXPECT_EQ(game & 07777, 0750u) << std::oct << game << ": a new program's mode under umask 027";
        const mode_t left = ModeOf(planted);
        EXPECT_EQ(c.link ? S_ISLNK(left) : S_ISREG(left), true) << "not ours to remove while its process runs";
        if (!c.link) {
            EXPECT_EQ(left & 07777, 0666u);
            EXPECT_EQ(f.Read(fs::u8path(planted).filename().u8string()), Bytes("planted"));
        }

        Child next(f, in.Args(f.Path("other.exe"), {f.Path("notes.txt")}));
        EXPECT_EQ(next.Wait(), 0) << next.Err();
        EXPECT_EQ(StagingFiles(f), std::vector<std::string>{}) << "its process is gone";
        EXPECT_EQ(f.Read("victim.txt"), victim);
    }
}

// A game that replaces another takes its mode; a new one gets a program's
// mode within the umask.
TEST(KeshpackProcess, TheGameTakesTheModeOfTheGameItReplaces) {
    const struct {
        const char* why;
        mode_t umask;
        int old;  // -1: no old game
        mode_t expected;
    } cases[] = {
        {"a new game under umask 022", 022, -1, 0755},
        {"a new game under umask 077", 077, -1, 0700},
        {"over a game only its group may run", 022, 0750, 0750},
        {"over a game everyone may write, as it was", 022, 0666, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ToolFolder f;
        const BuildInputs in(f);
        if (c.old >= 0) {
            f.Write("game.exe", Bytes("an old game"));
            ASSERT_EQ(chmod(f.Path("game.exe").c_str(), static_cast<mode_t>(c.old)), 0);
        }
        ChildSetup setup;
        setup.umask = c.umask;
        Child child(f, in.Args(f.Path("game.exe"), {f.Write("notes.txt", Bytes("notes"))}), setup);
        EXPECT_EQ(child.Wait(), 0) << child.Err();
        EXPECT_EQ(ModeOf(f.Path("game.exe")) & 07777, c.expected) << std::oct << ModeOf(f.Path("game.exe"));
    }
}

// Two builds of one output at once: the second says so and waits until the
// first has put its game in place, then puts its own; neither leaves a file.
TEST(KeshpackProcess, TwoBuildsOfOneOutputTakeTurns) {
    SlowBuildOverAGame s;
    Child first(s.folder, s.slowArgs);
    ASSERT_TRUE(WaitForStaging(s.folder, first)) << first.Err();
    ChildSetup second;
    second.outName = "second.out";
    second.errName = "second.err";
    const std::vector<uint8_t> notes = Bytes("the second build's notes");
    Child next(s.folder, s.in.Args(s.game, {s.folder.Write("second.txt", notes)}), second);
    const std::string waiting = "another keshpack is building \"" + s.game + "\" (process " +
                                std::to_string(first.Pid()) + "); waiting for it to finish\n";
    EXPECT_TRUE(WaitForText(s.folder.Path("second.err"), waiting)) << next.Err();
    // While it waits, only the first build writes.
    EXPECT_EQ(StagingFileOf(s.folder, next.Pid()), "");
    EXPECT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_EQ(next.Wait(), 0) << next.Err();
    EXPECT_EQ(next.Err(), waiting);
    EXPECT_TRUE(Contains(first.Out(), "game.exe: 4 entries")) << first.Out();
    EXPECT_TRUE(Contains(next.Out(), "game.exe: 4 entries")) << next.Out();
    // The second game is the one in place: it carries the second build's file.
    const ToolRun list = Keshpack({"list", s.game});
    EXPECT_TRUE(Contains(list.out, "second.txt")) << list.out;
    EXPECT_EQ(StagingFiles(s.folder), std::vector<std::string>{});
}

// A disk that fills up midway (RLIMIT_FSIZE: writes past it fail with
// EFBIG): the error names the output, and the old game stays.
TEST(KeshpackProcess, ABuildThatFailsMidwayLeavesTheOldGameAndNoStagingFile) {
    const struct {
        const char* why;
        bool compress;
    } cases[] = {
        {"the system copies the entries", false},
        {"the entries pass through deflate", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ToolFolder f;
        const BuildInputs in(f);
        const std::string game = f.Path("game.exe");
        ASSERT_EQ(Keshpack(in.Args(game, {f.Write("small.bin", Bytes("old"))})).code, kExitOk);
        const std::vector<uint8_t> oldGame = f.Read("game.exe");
        std::vector<std::string> args = in.Args(game, {f.Write("big.bin", RandomBytes(size_t{4} << 20))});
        if (c.compress) args.insert(args.end(), {"--compress=" + in.dll});
        ChildSetup setup;
        setup.fileSizeLimit = rlim_t{1} << 20;
        Child child(f, args, setup);
        const int status = child.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitProblems) << status << " " << child.Err();
        EXPECT_TRUE(Contains(child.Err(), "\"" + game + "\": " + std::strerror(EFBIG))) << child.Err();
        EXPECT_FALSE(Contains(child.Err(), ".keshpack-")) << child.Err();
        EXPECT_EQ(child.Out(), "");
        EXPECT_EQ(f.Read("game.exe"), oldGame);
        EXPECT_EQ(StagingFiles(f), std::vector<std::string>{});
    }
}

// A small disk of its own (a tmpfs), which only root may mount; Path() is
// empty when it could not be mounted.
class SmallDisk {
public:
    SmallDisk(const ToolFolder& folder, const char* options, unsigned long flags = 0) : m_path(folder.Path("disk")) {
        fs::create_directories(fs::u8path(m_path));
        if (geteuid() != 0 || mount("kesh_small_disk", m_path.c_str(), "tmpfs", flags, options) != 0) m_path.clear();
    }
    ~SmallDisk() {
        if (!m_path.empty()) umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& Path() const { return m_path; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(m_path))) {
            names.push_back(e.path().filename().u8string());
        }
        return names;
    }

private:
    std::string m_path;
};

uint64_t FreeOn(const std::string& path) {
    struct statvfs info {};
    EXPECT_EQ(statvfs(path.c_str(), &info), 0);
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// A disk too small for the game: a plain build, whose size is known before
// it begins, says so with both figures before it writes a byte; a compressed
// one, whose size is not, says so when the disk fills up, with what it had
// written and what was free. Neither leaves a file there.
TEST(KeshpackProcess, AFullDiskIsToldWithTheRoomNeededAndFree) {
    ToolFolder f;
    const BuildInputs in(f);
    SmallDisk disk(f, "size=2m,mode=0777");
    if (disk.Path().empty()) GTEST_SKIP() << "a tmpfs can only be mounted by root";
    const std::string data = f.Write("data.bin", RandomBytes(size_t{3} << 20));
    // The same game elsewhere: the room a plain build needs, to the byte.
    ASSERT_EQ(Keshpack(in.Args(f.Path("game.exe"), {data})).code, kExitOk);
    const uint64_t gameBytes = f.Read("game.exe").size();
    const std::string game = disk.Path() + "/game.exe";
    const uint64_t free = FreeOn(disk.Path());
    {
        SCOPED_TRACE("a plain build");
        Child child(f, in.Args(game, {data}));
        const int status = child.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitProblems) << status << " " << child.Err();
        EXPECT_EQ(child.Err(), "keshpack: there is no room for the game on the disk of \"" + disk.Path() +
                                   "\": it needs " + SizeText(gameBytes) + ", and " + SizeText(free) +
                                   " are free; free some space, or give -o a path on another disk\n");
        EXPECT_EQ(disk.Files(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a compressed build");
        Child child(f, in.Args(game, {"--compress=" + in.dll, data}));
        const int status = child.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitProblems) << status << " " << child.Err();
        EXPECT_TRUE(std::regex_search(
            child.Err(),
            std::regex("^keshpack: cannot write \"" + disk.Path() + "/game.exe\": " + std::strerror(ENOSPC) +
                       "; the game needs more than the \\d+\\.\\d MiB written, and " + SizeText(free) +
                       " were free when the build began: free some space, or give -o a path on another "
                       "disk\n$")))
            << child.Err();
        EXPECT_EQ(disk.Files(), std::vector<std::string>{});
    }
}

// A folder the build may not write to is named, with the system's reason and
// what to do, before anything is written.
TEST(KeshpackProcess, AFolderThatCannotBeWrittenIsNamed) {
    ToolFolder f;
    const BuildInputs in(f);
    SmallDisk disk(f, "size=1m", MS_RDONLY);
    std::string folder = disk.Path(), reason = std::strerror(EROFS);
    if (folder.empty()) {
        // Not root: a folder without write permission says the same.
        folder = f.Path("locked");
        fs::create_directories(fs::u8path(folder));
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        reason = std::strerror(EACCES);
    }
    Child child(f, in.Args(folder + "/game.exe", {f.Write("notes.txt", Bytes("notes"))}));
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitProblems) << status << " " << child.Err();
    EXPECT_EQ(child.Err(), "keshpack: cannot write the game into the folder \"" + folder + "\": " + reason +
                               "; give -o a path in a folder you may write to, or make this one writable\n");
}

// Everything the terminal's side of a pseudo-terminal reads until the child
// has closed it.
std::string ReadTerminal(int master) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once no process holds the other side
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// The first draw comes at once (KESHPACK_PROGRESS_AFTER_MS=0), so that small
// builds show the line; the line is cleared at the end, and stdout holds the
// summary alone.
TEST(KeshpackProcess, TheProgressLineIsDrawnOnATerminalOnly) {
    ToolFolder f;
    const BuildInputs in(f);
    const std::string zeros = f.Write("zeros.bin", std::vector<uint8_t>(size_t{80} << 20, 0));
    const std::string random = f.Write("random.bin", RandomBytes(size_t{4} << 20));
    const std::string game = f.Path("game.exe");
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* summary;
    } cases[] = {
        {"a plain build", in.Args(game, {zeros}), " entries, "},
        {"a compressed build", in.Args(game, {"--compress=" + in.dll, zeros}), ", compressed, "},
        {"an extract of the compressed game",
         {"extract", game, "--to", f.Path("out"), "--overwrite"},
         " entries written to "},
        {"a build of random bytes", in.Args(game, {random}), " entries, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ChildSetup setup;
        setup.environment = {"KESHPACK_PROGRESS_AFTER_MS=0"};
        {
            SCOPED_TRACE("stderr on a terminal");
            int master = -1, slave = -1;
            ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
            termios raw{};
            tcgetattr(slave, &raw);
            cfmakeraw(&raw);  // the bytes as written: no "\n" made "\r\n"
            tcsetattr(slave, TCSANOW, &raw);
            setup.stderrFd = slave;
            Child child(f, c.args, setup);
            close(slave);
            const std::string terminal = ReadTerminal(master);
            close(master);
            EXPECT_EQ(child.Wait(), 0) << terminal;
            EXPECT_TRUE(Contains(terminal, "\r")) << terminal;
            EXPECT_TRUE(std::regex_search(
                terminal, std::regex(R"(\r(\d+ bytes|\d+\.\d [KM]iB) of \d+\.\d MiB \(\d+ %\), \d+ (s|min) left)")))
                << terminal;
            // Cleared: the last thing on the line is the carriage return after blanks.
            EXPECT_TRUE(std::regex_search(terminal, std::regex(R"(\r +\r$)"))) << terminal;
            EXPECT_TRUE(Contains(child.Out(), c.summary)) << child.Out();
            EXPECT_FALSE(Contains(child.Out(), "\r")) << child.Out();
        }
        {
            SCOPED_TRACE("stderr on a file");
            setup.stderrFd = -1;
            Child child(f, c.args, setup);
            EXPECT_EQ(child.Wait(), 0) << child.Err();
            EXPECT_EQ(child.Err(), "");
            EXPECT_TRUE(Contains(child.Out(), c.summary)) << child.Out();
        }
    }
}

// --quiet on a terminal: not even the progress line.
TEST(KeshpackProcess, QuietDrawsNoProgressOnATerminal) {
    ToolFolder f;
    const BuildInputs in(f);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    ChildSetup setup;
    setup.environment = {"KESHPACK_PROGRESS_AFTER_MS=0"};
    setup.stderrFd = slave;
    Child child(f, in.Args(f.Path("game.exe"), {"-q", f.Write("zeros.bin", std::vector<uint8_t>(size_t{80} << 20, 0))}),
                setup);
    close(slave);
    const std::string terminal = ReadTerminal(master);
    close(master);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(terminal, "");
    EXPECT_EQ(child.Out(), "");
}

}  // namespace
}  // namespace kesh::keshpack
