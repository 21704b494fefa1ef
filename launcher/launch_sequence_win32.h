// The run of one launcher process, from start to exit code.
#pragma once

#include <windows.h>

// The command-line text that WinMain received; handed unparsed to Link.
extern char* g_pCommandLine;

// Links, makes the debugger handshake, runs the program; stores an owned
// runtime-error text of kesh::kErrorTextSize bytes in *errorSlot when one
// was recorded.
void LinkAndRun(HINSTANCE instance, char** errorSlot);

// Calls LinkAndRun inside the exception guard: a thrown exception that
// escapes it is reported (crash report) and the run goes on as after a return.
void GuardedLinkAndRun(HINSTANCE instance, char** errorSlot);

// Shows the error text (with the core library's extra text) in the "Error" box.
void ShowErrorBox(const char* errorText);
