// Small owners for what the pack operations open: each closes on every path.
#pragma once

#include <windows.h>

namespace kesh::pack {

// A file handle; empty at INVALID_HANDLE_VALUE.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// A loaded library; empty at null.
class LibraryHandle {
public:
    explicit LibraryHandle(HMODULE module) : m_module(module) {}
    ~LibraryHandle() {
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;

    HMODULE Get() const { return m_module; }

private:
    HMODULE m_module;
};

// Saves the current folder and changes back to it when it goes.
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

// Opens an existing file for reading with read sharing.
inline HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads a whole file into one fixed global block. False when the size cannot
// be taken, the block cannot be allocated or the read comes back short; then
// nothing is held. A file of 0 bytes gives a null block of size 0.
bool ReadWholeFile(HANDLE file, BYTE*& block, DWORD& size);

// Joins folder, a backslash and name into out (MAX_PATH characters); false,
// with out untouched, when the result would exceed 259 characters.
bool JoinPath(char* out, const char* folder, const char* name);

}  // namespace kesh::pack
