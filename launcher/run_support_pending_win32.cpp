// Placeholder until the debugger handshake and the crash report land.
#include "launcher/crash_report_win32.h"
#include "launcher/debugger_handshake_win32.h"

void DebuggerHandshake() {}
void WriteCrashReport() {}
