// Keeps the process's current folder across an operation that changes it.
#pragma once

#include <windows.h>

namespace kesh {

// Saves the current folder and changes back to it when it goes. A folder
// whose path does not fit MAX_PATH cannot be returned to and is not tried.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper() {
        const DWORD length = GetCurrentDirectoryA(MAX_PATH, m_saved);
        m_valid = length > 0 && length < MAX_PATH;
    }
    ~CurrentFolderKeeper() {
        if (m_valid) SetCurrentDirectoryA(m_saved);
    }
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

private:
    char m_saved[MAX_PATH];
    bool m_valid = false;
};

}  // namespace kesh
