// What every recording stand-in shares: its own name, the log line writer and
// the behaviour switches that a test sets in the environment.
#pragma once

#include <windows.h>

#include <string>

namespace kesh::standin {

// Remembers the library's own module; called from DllMain on attach.
void SetOwnModule(HMODULE module);
HMODULE OwnModule();

// The library's file name in lower case, e.g. "tesk.dll".
const std::string& OwnName();

// Appends "<own name> <text>\n" to the log file; nothing when no log is set.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs "load path='<full path of the own module>'": where the system found
// this copy, so that a test can tell the pack's copy from one planted
// elsewhere.
void LogLoad();

// The behaviour value for KEY of this library; empty when not set.
std::string Behaviour(const char* key);
// The behaviour value read as a signed decimal, or fallback when not set.
long BehaviourNumber(const char* key, long fallback);

// "0x%08lX" of an address or handle.
std::string Hex(const void* pointer);
std::string Hex(unsigned long value);

}  // namespace kesh::standin
