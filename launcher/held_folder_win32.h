// A folder held open while something is done in it.
//
// A name is only a name: between a check of a folder and the work inside it,
// anyone who can write to the folder above could remove it and put another
// in its place (a junction to somewhere else, or the new work folder of a
// game that is starting), and the work would land there. So a folder is
// decided on and worked in through one open: opened without following a
// reparse point and without delete sharing (on Windows that keeps it from
// being renamed or removed while held), checked through that handle, and
// then either listed and emptied through the handle itself
// (launcher/native_folder_win32.h), or entered by name with the folder
// entered compared with the one held before anything in it is touched.
#pragma once

#include <windows.h>

#include <cstddef>

#include "common/unique_any_win32.h"

namespace kesh {

class HeldFolder {
public:
    // Opens name in the current folder to be emptied and removed by this
    // process: for DELETE, listing and traversal, without delete sharing.
    // The one open decides: an empty result, with *refusal the system's
    // reason, when this user may not remove it now. ERROR_SHARING_VIOLATION
    // while a running launcher holds its work folder (or a process has it as
    // its current folder), ERROR_ACCESS_DENIED when the folder's access list
    // closes it to this user, ERROR_FILE_NOT_FOUND when there is nothing of
    // that name. A link is opened as itself, never what it points to.
    static HeldFolder OpenForRemoval(const char* name, DWORD* refusal);
    // The same for name (length characters), an entry of the held folder.
    static HeldFolder OpenForRemoval(const HeldFolder& parent, const wchar_t* name, size_t length);
    // Takes over a folder this process opened itself (one it created).
    static HeldFolder Adopt(UniqueFile handle);

    explicit operator bool() const { return static_cast<bool>(m_handle); }
    HANDLE Get() const { return m_handle.get(); }
    // A folder, and not a junction, symbolic link or other reparse point.
    bool IsPlainFolder() const;
    bool IsReparsePoint() const;

    // Changes into the folder by name. True only when the folder entered is
    // the one held; otherwise the current folder is changed back and nothing
    // in there may be touched.
    bool Enter(const char* name) const;

    // Removes the folder when it is let go, if it is empty then (opened for
    // removal only). False when it holds anything now.
    bool RemoveOnClose() const;

    // Lets go of the folder, so that it can be removed.
    void Close() { m_handle.reset(); }

private:
    static HeldFolder Checked(UniqueFile handle);

    UniqueFile m_handle;
    BY_HANDLE_FILE_INFORMATION m_info = {};
};

// Called between the check of a folder and the work inside it, with the
// folder's name; null in the product. Tests set it to put something else in
// the folder's place at the worst moment.
extern void (*g_pfnAfterFolderCheck)(const char* name);

}  // namespace kesh
