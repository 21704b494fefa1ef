// The launcher's side of the debugger handshake: a debugger that prepared the
// named mutex and file mapping receives the GlobStruct address.
#pragma once

// Returns after the exchange, or at once when no debugger waits.
void DebuggerHandshake();
