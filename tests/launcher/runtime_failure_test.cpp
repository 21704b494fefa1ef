// What launcher.exe does where the C++ runtime would throw: inside the
// exception guard the run is cut short and reported like any thrown
// exception; outside it the process ends. Each case runs a child built like
// launcher.exe (runtime_failure_child_win32.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "testkit/build_paths_win32.h"
#include "testkit/launch_process_win32.h"

namespace {

constexpr DWORD kReported = 10;
constexpr DWORD kReturned = 20;
constexpr DWORD kEnded = 3;  // std::abort's exit code

DWORD RunChild(const std::string& arguments) {
    kesh::testkit::LaunchOptions options;
    options.program = kesh::testkit::ThisProgramFolder() + "runtime_failure_child.exe";
    options.commandLine = arguments;
    const kesh::testkit::LaunchResult result = kesh::testkit::LaunchAndWait(options);
    EXPECT_TRUE(result.started) << options.program;
    EXPECT_TRUE(result.finished) << arguments;
    return result.exitCode;
}

TEST(RuntimeFailure, InsideTheGuardTheRunIsReportedAndTheGuardIsReadyAgain) {
    struct Case {
        const char* mode;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"allocation", kReported},     {"string-length", kReported},
        {"vector-length", kReported},  {"position", kReported},
        {"empty-function", kReported}, {"foreign-throw", kReported},  // the guard's other code, for comparison
        {"nothing", kReturned},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunChild(c.mode), c.exitCode) << c.mode;
    }
}

TEST(RuntimeFailure, OutsideTheGuardTheProcessEnds) {
    for (const char* mode : {"allocation", "string-length", "position", "empty-function"}) {
        EXPECT_EQ(RunChild(std::string(mode) + " outside"), kEnded) << mode;
    }
}

}  // namespace
