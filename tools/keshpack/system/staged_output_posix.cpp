// The staging file on POSIX: an interrupt's handler removes it and the
// build's lock by paths kept in static buffers (unlink is safe in a handler;
// nothing that allocates is), then ends the process by the same signal, so
// that the shell sees the build was interrupted. SIGPIPE is one of them: a
// build whose listing goes to "| head" ends when head does.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/system/staged_output.h"

namespace kesh::keshpack {

namespace {

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];

char g_staging[4096];
char g_lock[4096];
volatile sig_atomic_t g_armed = 0;
struct sigaction g_previous[kInterruptCount];
bool g_installed[kInterruptCount];

extern "C" void RemoveStagingAndEnd(int signal) {
    if (g_armed) {
        ::unlink(g_staging);
        if (g_lock[0] != '\0') ::unlink(g_lock);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    // Blocked until the handler returns, then it ends the process.
    ::raise(signal);
}

bool Keep(char (&buffer)[4096], const std::string& path) {
    if (path.size() >= sizeof buffer) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

StagingGuard::StagingGuard(const std::string& staging, const std::string& lockPath) {
    // A path too long for the buffers is still removed on errors; only an
    // interrupt would leave it, for the next build to remove.
    if (!Keep(g_staging, staging)) return;
    if (!Keep(g_lock, lockPath)) g_lock[0] = '\0';
    g_armed = 1;
    struct sigaction handler {};
    handler.sa_handler = RemoveStagingAndEnd;
    sigemptyset(&handler.sa_mask);
    for (size_t i = 0; i < kInterruptCount; ++i) {
        g_installed[i] = false;
        if (::sigaction(kInterrupts[i], nullptr, &g_previous[i]) != 0) continue;
        // An interrupt the caller chose to ignore (nohup, a SIGPIPE ignored
        // so that a write fails instead) stays ignored.
        if (g_previous[i].sa_handler == SIG_IGN) continue;
        g_installed[i] = ::sigaction(kInterrupts[i], &handler, nullptr) == 0;
    }
}

StagingGuard::~StagingGuard() {
    g_armed = 0;
    for (size_t i = 0; i < kInterruptCount; ++i) {
        if (g_installed[i]) ::sigaction(kInterrupts[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

InterruptsDeferred::InterruptsDeferred() {
    static_assert(sizeof(sigset_t) <= sizeof m_previous && alignof(sigset_t) <= alignof(uint64_t),
                  "room for a signal mask");
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal : kInterrupts) sigaddset(&interrupts, signal);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, reinterpret_cast<sigset_t*>(m_previous));
}

InterruptsDeferred::~InterruptsDeferred() {
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(m_previous), nullptr);
}

uint64_t StagedOutput::UnpredictableNumber() {
    uint64_t value = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(&value);
    size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw SystemFileError("read", "the system's random numbers", static_cast<uint32_t>(errno));
        got += static_cast<size_t>(n);
    }
    return value;
}

uint32_t ModeFor(const std::string& output) {
    struct stat info {};
    // A link at the output's name is replaced, not followed: its target's
    // mode is not the game's.
    if (::lstat(output.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return static_cast<uint32_t>(info.st_mode & 0777);
    }
    // The umask can only be read by setting it; the build's threads have not
    // started yet, and nothing else here creates files meanwhile.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<uint32_t>(0777 & ~mask);
}

void GiveMode(OutputFile& file, uint32_t mode) {
    if (::fchmod(static_cast<int>(file.Handle()), static_cast<mode_t>(mode)) != 0) {
        throw SystemFileError("set the permissions of", file.ShownPath(), static_cast<uint32_t>(errno));
    }
}

void ReplaceOutput(const std::string& staging, const std::string& output) {
    if (::rename(staging.c_str(), output.c_str()) != 0) {
        throw SystemFileError("replace", output, static_cast<uint32_t>(errno));
    }
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

bool ProcessIsRunning(uint32_t pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    // EPERM: it runs, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace kesh::keshpack
