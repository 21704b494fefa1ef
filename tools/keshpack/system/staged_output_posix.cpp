// The staging file on POSIX: an interrupt's handler removes it by a path
// kept in a static buffer (unlink is safe in a handler; nothing that
// allocates is), then ends the process by the same signal, so that the
// shell sees the build was interrupted.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/system/staged_output.h"

namespace kesh::keshpack {

namespace {

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];

char g_staging[4096];
volatile sig_atomic_t g_armed = 0;
struct sigaction g_previous[kInterruptCount];
bool g_installed[kInterruptCount];

extern "C" void RemoveStagingAndEnd(int signal) {
    if (g_armed) ::unlink(g_staging);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    // Blocked until the handler returns, then it ends the process.
    ::raise(signal);
}

}  // namespace

StagingGuard::StagingGuard(const std::string& staging) {
    // A path too long for the buffer is still removed on errors; only an
    // interrupt would leave it, for the next build to remove.
    if (staging.size() >= sizeof g_staging) return;
    std::memcpy(g_staging, staging.c_str(), staging.size() + 1);
    g_armed = 1;
    struct sigaction handler {};
    handler.sa_handler = RemoveStagingAndEnd;
    sigemptyset(&handler.sa_mask);
    for (size_t i = 0; i < kInterruptCount; ++i) {
        g_installed[i] = false;
        if (::sigaction(kInterrupts[i], nullptr, &g_previous[i]) != 0) continue;
        // An interrupt the caller chose to ignore (nohup) stays ignored.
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

void ReplaceOutput(const std::string& staging, const std::string& output) {
    if (::rename(staging.c_str(), output.c_str()) != 0) {
        throw FileError("cannot replace " + Quote(output) + ": " + std::strerror(errno));
    }
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

bool ProcessIsRunning(uint32_t pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    // EPERM: it runs, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace kesh::keshpack
