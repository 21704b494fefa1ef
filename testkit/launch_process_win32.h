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

#include "common/unique_any_win32.h"
#include "common/wide_text_win32.h"

namespace kesh::testkit {

// UTF-8 to UTF-16 and back, for tests that name files in any language.
using kesh::Utf8FromWide;
using kesh::WideFromUtf8;
// A path in the ANSI code page (as the launcher and the test kit's folders
// hold it) in UTF-16.
std::wstring WideFromAnsi(const std::string& ansi);
// The short (8.3) form the system gives an existing path, in UTF-8 (short
// names are plain ASCII); "" when there is none.
std::string ShortPathOf(const std::wstring& path);

struct LaunchOptions {
    std::string program;        // full path of the executable
    std::string commandLine;    // the text after the program's name ("" for none)
    std::string currentFolder;  // "" keeps the parent's
    std::string temp;           // TEMP and TMP; "" keeps the parent's
    std::map<std::string, std::string> extraEnvironment;
    // Files that take the program's standard output and error; "" leaves
    // them to the parent's.
    std::string outputFile;
    std::string errorFile;
    DWORD timeoutMs = 120000;  // INFINITE waits for as long as it takes
    // The texts above are UTF-8 and the program is started through the wide
    // calls with a wide environment: a path that the ANSI code page cannot
    // hold reaches it whole. Otherwise they are in the ANSI code page.
    bool utf8 = false;
};

struct LaunchResult {
    bool started = false;
    bool finished = false;  // false when the timeout ended it
    DWORD exitCode = 0;
};

// A started program; empty when it could not be started.
struct RunningProcess {
    UniqueKernelObject process;
    UniqueKernelObject thread;
    explicit operator bool() const { return static_cast<bool>(process); }
};

// Starts the program and waits for it; a program still running at the
// timeout is terminated.
LaunchResult LaunchAndWait(const LaunchOptions& options);

// Starts the program without waiting.
RunningProcess LaunchDetached(const LaunchOptions& options);

}  // namespace kesh::testkit
