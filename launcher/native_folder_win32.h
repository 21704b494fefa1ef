// Work inside a folder that is held open, never by its name: list what it
// holds, open what is in it, delete what is open.
//
// A name is looked up anew at every use, and between two uses anyone who
// may write to the folder above can put another folder in its place. A
// handle keeps meaning the folder it opened, so everything the stale-folder
// walk does to a folder goes through the handle it decided on. The calls
// are the system's native ones (ntdll, in every process: looked up, not
// imported), which take an open folder as the root of a name and delete
// an open file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/unique_any_win32.h"

namespace kesh {

// Open options of the native calls (FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE).
inline constexpr ULONG kOpenFolderOnly = 0x00000001;
inline constexpr ULONG kOpenFileOnly = 0x00000040;

// Creates or opens name in the folder root (an open folder; null: name is a
// full native path) without following a reparse point, for synchronous use.
// disposition: FILE_OPEN (1) or FILE_CREATE (2); options: kOpenFolderOnly,
// kOpenFileOnly or 0. 0 when done, else the system's error
// (ERROR_ALREADY_EXISTS when FILE_CREATE meets the name taken).
DWORD NativeCreate(HANDLE root, const wchar_t* name, size_t length, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, void* securityDescriptor, UniqueFile& opened);

// Opens name, an entry of the open folder, as NativeCreate with FILE_OPEN.
inline DWORD OpenInFolder(HANDLE folder, const wchar_t* name, size_t length, ACCESS_MASK access, ULONG share,
                          ULONG options, UniqueFile& opened) {
    return NativeCreate(folder, name, length, access, share, 1, options, nullptr, opened);
}

// Deletes the open file or folder (opened with DELETE) once its last handle
// closes; a folder only when it is empty. 0 when marked, else the system's
// error (ERROR_DIR_NOT_EMPTY for a folder that holds anything).
DWORD DeleteWhenClosed(HANDLE object);

// One entry of a listing; name points into the listing and is not
// terminated, valid until the next call of Next.
struct FolderEntry {
    const wchar_t* name = nullptr;
    size_t length = 0;  // characters
    DWORD attributes = 0;
    uint64_t lastWriteTime = 0;  // Windows file time; 0 when the entry carries none
};

// The entries of an open folder (opened with FILE_LIST_DIRECTORY and
// SYNCHRONIZE, for synchronous use), read in pieces, "." and ".." passed
// over. Entries may be deleted while the listing goes on.
class FolderListing {
public:
    explicit FolderListing(HANDLE folder) : m_folder(folder) {}
    // The next entry; false when there is none left, or the folder could
    // not be listed (Failed).
    bool Next(FolderEntry& entry);
    bool Failed() const { return m_failed; }

private:
    bool Fill();

    HANDLE m_folder;
    std::vector<ULONGLONG> m_buffer;  // aligned as the records need
    size_t m_next = 0;                // where the next record starts; m_end when none is left
    size_t m_end = 0;
    bool m_restart = true;
    bool m_done = false;
    bool m_failed = false;
};

// True when a name (length characters) is text, compared without regard to
// the letter case of ASCII letters.
bool SameAsciiName(const wchar_t* name, size_t length, const char* text);

}  // namespace kesh
