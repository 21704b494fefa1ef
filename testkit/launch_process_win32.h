// Test kit: starts a Windows program the way a player's shell would, with a
// TEMP, a current folder and a command line of the test's choosing.
//
// Wine overrides TEMP for processes started from Linux but honours the
// environment block that a Windows parent passes, so the tests start the
// real launcher.exe from here.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace kesh::testkit {

struct LaunchOptions {
    std::string program;        // full path of the executable
    std::string commandLine;    // the text after the program's name ("" for none)
    std::string currentFolder;  // "" keeps the parent's
    std::string temp;           // TEMP and TMP; "" keeps the parent's
    std::map<std::string, std::string> extraEnvironment;
    DWORD timeoutMs = 120000;
};

struct LaunchResult {
    bool started = false;
    bool finished = false;  // false when the timeout ended it
    DWORD exitCode = 0;
};

// Starts the program and waits for it; a program still running at the
// timeout is terminated.
LaunchResult LaunchAndWait(const LaunchOptions& options);

// Starts the program without waiting; the caller owns the returned handles.
bool LaunchDetached(const LaunchOptions& options, PROCESS_INFORMATION& process);

// Folder of the running test program, with a trailing backslash.
std::string ThisProgramFolder();

}  // namespace kesh::testkit
