// Built like launcher.exe (without C++ exceptions) from its exception guard
// and its answers to the C++ runtime's failures, around a run of its own:
// argv[1] names what the run does, argv[2] ("outside") makes it fail before
// any guard instead. The exit code tells what happened: kReported when every
// guarded run was cut short and reported, kReturned when they all returned
// without a report, 3 when the process was ended (std::abort).
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/crash_report_win32.h"
#include "launcher/launch_sequence_win32.h"

namespace {

constexpr int kReported = 10;
constexpr int kReturned = 20;
constexpr int kMixed = 30;
constexpr int kRuns = 2;  // the guard must be ready again after a failure

const char* g_mode = "";
int g_reports = 0;
int g_returns = 0;

// Volatile, so that the compiler cannot see the failures coming.
volatile size_t g_hugeSize = static_cast<size_t>(-64);
volatile size_t g_pastTheEnd = 5;

void Fail(const char* mode) {
    if (std::strcmp(mode, "allocation") == 0) {
        void* memory = ::operator new(g_hugeSize);
        ::operator delete(memory);
    } else if (std::strcmp(mode, "string-length") == 0) {
        std::string text;
        text.reserve(g_hugeSize);
    } else if (std::strcmp(mode, "vector-length") == 0) {
        std::vector<int> values;
        values.resize(g_hugeSize);
    } else if (std::strcmp(mode, "position") == 0) {
        std::vector<int> values(2);
        values.at(g_pastTheEnd) = 1;
    } else if (std::strcmp(mode, "empty-function") == 0) {
        std::function<void()> nothing;
        nothing();
    } else if (std::strcmp(mode, "foreign-throw") == 0) {
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
}

}  // namespace

void LinkAndRun(HINSTANCE, char**) {
    Fail(g_mode);
    ++g_returns;
}

void WriteCrashReport() { ++g_reports; }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_mode = argv[1];
    if (argc > 2 && std::strcmp(argv[2], "outside") == 0) Fail(g_mode);
    for (int run = 0; run < kRuns; ++run) GuardedLinkAndRun(GetModuleHandleA(nullptr), nullptr);
    if (g_reports == kRuns && g_returns == 0) return kReported;
    if (g_returns == kRuns && g_reports == 0) return kReturned;
    return kMixed;
}
