// The build's lock on Windows: the lock file opened without sharing, so that
// a second build's open fails until the first closes it, and deleted on
// close, which the system does for a process that was killed too.
#include <windows.h>

#include <filesystem>
#include <string>

#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/system/output_lock.h"
#include "tools/keshpack/system/system_message_win32.h"

namespace kesh::keshpack {

namespace {

// How often a waiting build tries the lock again.
constexpr DWORD kRetryMs = 100;
// How long a lock file that cannot be opened may be one being deleted.
constexpr int kDeniedRetries = 20;

// False when nothing is at the name, a file being deleted aside.
bool NameIsTaken(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

OutputLock::OutputLock(const std::string& output, const std::function<void()>& waiting) {
    const std::filesystem::path path = std::filesystem::u8path(output);
    m_path = (path.parent_path() / std::filesystem::u8path(LockFileName(path.filename().u8string()))).u8string();
    const std::wstring wide = WideFromUtf8(m_path);
    bool told = false;
    int denied = 0;
    for (;;) {
        // FILE_FLAG_OPEN_REPARSE_POINT: a link at the name is the file opened
        // (and deleted), never what it leads to.
        HANDLE file =
            CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<intptr_t>(file);
            return;
        }
        const DWORD error = GetLastError();
        // A sharing violation: another build holds it. Denied: it was deleted
        // by a build a moment ago and is not yet gone, which passes; or this
        // user may not make it, which does not.
        if (error == ERROR_ACCESS_DENIED && NameIsTaken(wide) && ++denied < kDeniedRetries) {
            Sleep(kRetryMs);
            continue;
        }
        if (error != ERROR_SHARING_VIOLATION) throw SystemFileError("create the build's lock", m_path, error);
        if (!told && waiting) waiting();
        told = true;
        Sleep(kRetryMs);
    }
}

OutputLock::~OutputLock() { CloseHandle(reinterpret_cast<HANDLE>(m_handle)); }

void RemoveAbandonedLock(const std::string& path) {
    // Fails while a build holds it.
    DeleteFileW(WideFromUtf8(path).c_str());
}

}  // namespace kesh::keshpack
