// What the C++ runtime would throw in launcher.exe, which is built without
// C++ exceptions: a failed allocation, a length or position beyond a
// container's limits, an empty std::function called.
#pragma once

#include <windows.h>

// The structured exception that launcher.exe raises for such a failure
// inside the exception guard, which takes it as it takes any thrown
// exception. An application-defined code ("KSH" with the customer bit).
constexpr DWORD kRuntimeFailureCode = 0xE04B5348;

// True while the exception guard runs the program. Outside it a runtime
// failure ends the process at once, as an uncaught throw would.
extern bool g_bRuntimeFailureGuarded;

// Raises kRuntimeFailureCode inside the guard; ends the process outside it.
[[noreturn]] void RaiseRuntimeFailure();
