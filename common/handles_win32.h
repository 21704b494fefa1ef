// Small owners for what the Win32 layer opens: each closes on every path.
// The empty value is part of the type: INVALID_HANDLE_VALUE for files, null
// for kernel objects, modules and views.
#pragma once

#include <windows.h>

namespace kesh {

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

// A kernel object handle (mutex, file mapping); empty at null.
class KernelHandle {
public:
    explicit KernelHandle(HANDLE handle) : m_handle(handle) {}
    ~KernelHandle() {
        if (m_handle != nullptr) CloseHandle(m_handle);
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;

    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// A mapped view of a file mapping; empty at null.
class MappedView {
public:
    explicit MappedView(void* view) : m_view(view) {}
    ~MappedView() {
        if (m_view != nullptr) UnmapViewOfFile(m_view);
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    void* Get() const { return m_view; }

private:
    void* m_view;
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

}  // namespace kesh
