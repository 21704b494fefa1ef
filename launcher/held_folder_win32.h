// A folder that a sweep is about to enter, opened by its name and held while
// it is entered and swept.
//
// A name is only a name: between a check of "not a link" and the change into
// the folder, anyone who can write to the parent could swap the folder for a
// junction to somewhere else, and the sweep would delete there. So the folder
// is opened without following a reparse point and without delete sharing (on
// Windows that keeps it from being renamed or removed while held), checked
// through that handle, entered by name, and the folder actually entered is
// compared with the one held before anything in it is touched.
#pragma once

#include <windows.h>

#include "common/unique_any_win32.h"

namespace kesh {

class HeldFolder {
public:
    // Opens name in the current folder; an empty result when it cannot be opened.
    static HeldFolder Open(const char* name);
    // Takes over a folder this process opened itself (one it created).
    static HeldFolder Adopt(UniqueFile handle);

    explicit operator bool() const { return static_cast<bool>(m_handle); }
    // A folder, and not a junction, symbolic link or other reparse point.
    bool IsPlainFolder() const;

    // Changes into the folder by name. True only when the folder entered is
    // the one held; otherwise the current folder is changed back and nothing
    // in there may be touched.
    bool Enter(const char* name) const;

    // Lets go of the folder, so that it can be removed.
    void Close() { m_handle.reset(); }

private:
    UniqueFile m_handle;
    BY_HANDLE_FILE_INFORMATION m_info = {};
};

// Whether this user may remove the folder name (in the current folder) now:
// list it, enter it and delete it, with nobody holding it against removal.
// 0 when so; else the system's refusal: ERROR_SHARING_VIOLATION while a
// running launcher holds its work folder (or a process has it as its current
// folder), ERROR_ACCESS_DENIED when the folder's access list closes it to
// this user, ERROR_FILE_NOT_FOUND when there is nothing of that name. A link
// is judged as itself, never by what it points to.
DWORD RemovalRefusal(const char* name);

// Called between the check of a folder and the change into it; null in the
// product. Tests set it to swap the folder for a link at the worst moment.
extern void (*g_pfnAfterFolderCheck)(const char* name);

}  // namespace kesh
