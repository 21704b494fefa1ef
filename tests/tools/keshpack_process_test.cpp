// The native keshpack run as a child process, the way a game maker runs it:
// a build interrupted by a signal, killed outright or failing midway leaves
// the old game byte for byte and no staging file; the progress line is drawn
// on a terminal and nowhere else.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

using test::BuildInputs;
using test::RandomBytes;

// How the child is started.
struct ChildSetup {
    std::vector<std::string> environment;  // NAME=VALUE added to the test's own
    int stderrFd = -1;                     // a terminal; -1: a file beside stdout's
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE: a disk that fills up
};

// A started keshpack; its stdout and stderr go to files in the folder.
class Child {
public:
    Child(const ToolFolder& folder, const std::vector<std::string>& args, const ChildSetup& setup = {})
        : m_out(folder.Path("child.out")), m_err(folder.Path("child.err")) {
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
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            if (setup.fileSizeLimit != RLIM_INFINITY) {
                signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
                const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int out = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

bool IsStaging(const std::string& name) { return name.find(".keshpack-") != std::string::npos; }

std::vector<std::string> StagingFiles(const ToolFolder& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(folder.Path("")))) {
        const std::string name = e.path().filename().u8string();
        if (IsStaging(name)) names.push_back(name);
    }
    return names;
}

// Until the child has made its own staging file for game.exe, or has ended.
// The guard is generous for a loaded machine; nothing is measured by it.
bool WaitForStaging(const ToolFolder& folder, Child& child) {
    const std::string own = folder.Path(".game.exe.keshpack-" + std::to_string(child.Pid()) + ".tmp");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp) {
        std::error_code error;
        if (fs::exists(fs::u8path(own), error)) return true;
        int status = 0;
        if (waitpid(child.Pid(), &status, WNOHANG) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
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
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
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

// SIGKILL leaves the staging file; the next build of the output removes it,
// but not the staging file of a build that still runs (this test's process
// stands for one).
TEST(KeshpackProcess, AKilledBuildsStagingFileIsRemovedByTheNextBuild) {
    SlowBuildOverAGame s;
    {
        Child child(s.folder, s.slowArgs);
        ASSERT_TRUE(WaitForStaging(s.folder, child)) << child.Err();
        ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
        child.Wait();
    }
    EXPECT_EQ(s.folder.Read("game.exe"), s.oldGame);
    const std::vector<std::string> left = StagingFiles(s.folder);
    ASSERT_EQ(left.size(), 1u);
    const std::string running = ".game.exe.keshpack-" + std::to_string(getpid()) + ".tmp";
    s.folder.Write(running, Bytes("a build that still runs"));
    // Another output's staging file is not this build's to judge.
    const std::string other = ".other.exe.keshpack-" + left[0].substr(left[0].rfind('-') + 1);
    s.folder.Write(other, Bytes("x"));

    Child next(s.folder, s.in.Args(s.game, {s.folder.Path("notes.txt")}));
    EXPECT_EQ(next.Wait(), 0) << next.Err();
    std::vector<std::string> after = StagingFiles(s.folder);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{running, other}));
    EXPECT_EQ(s.folder.Read("game.exe"), s.oldGame);  // the same inputs make the same game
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
