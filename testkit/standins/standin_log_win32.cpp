#include "testkit/standins/standin_log_win32.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/unique_any_win32.h"
#include "testkit/standins/standin_names.h"

namespace kesh::standin {
namespace {

HMODULE g_ownModule = nullptr;

std::string Environment(const std::string& name) {
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
    // A value of 4096 characters or more, for which the call reports the size it needs, is treated
    // like an unset variable.
    if (length == 0 || length >= sizeof value) return std::string();
    return std::string(value, length);
}

}  // namespace

void SetOwnModule(HMODULE module) { g_ownModule = module; }
HMODULE OwnModule() { return g_ownModule; }

const std::string& OwnName() {
    static std::string name;
    // Cached after the first success. If the lookup fails, the name stays empty and is looked up
    // again on the next call.
    if (name.empty()) {
        char path[MAX_PATH] = "";
        GetModuleFileNameA(g_ownModule, path, MAX_PATH);
        const char* start = path;
        for (const char* p = path; *p; ++p) {
            if (*p == '\\' || *p == '/') start = p + 1;
        }
        name = start;
        CharLowerA(&name[0]);
    }
    return name;
}

void Log(const char* format, ...) {
    const std::string path = Environment(kLogVariable);
    // Without the log variable, the message is not even formatted.
    if (path.empty()) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    // Text longer than the buffer is cut at 4095 characters.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string line = OwnName() + " " + text + "\n";
    // Opened per line, so that every line is on disk even when the process dies next.
    const UniqueFile file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void LogLoad() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(g_ownModule, path, MAX_PATH);
    Log("load path='%s'", path);
}

// For example, the key "GLOBPTR" in tesk.dll reads the variable "KESH_STANDIN_GLOBPTR:tesk.dll".
std::string Behaviour(const char* key) { return Environment(std::string(kBehaviourPrefix) + key + ":" + OwnName()); }

long BehaviourNumber(const char* key, long fallback) {
    const std::string value = Behaviour(key);
    if (value.empty()) return fallback;
    // Base 0 accepts "0x10" as 16 and "010" as 8; text that is not a number gives 0.
    return std::strtol(value.c_str(), nullptr, 0);
}

std::string Hex(const void* pointer) { return Hex(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer))); }

std::string Hex(unsigned long value) {
    char text[16];
    // Ten characters plus the NUL fit in the buffer.
    snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

}  // namespace kesh::standin
