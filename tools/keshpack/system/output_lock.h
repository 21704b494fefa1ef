// Two builds of one output take turns. Without this, both would write, and
// the one that finished second would put its game in place over the other's
// at a moment neither game maker chose; with it, the second build waits for
// the first and says so.
//
// The lock is a file beside the output, ".NAME.keshpack.lock", held while the
// build runs and removed when it ends. On POSIX it is held with flock(), which
// the system lets go when the process ends however it ends; a build killed
// outright leaves the empty file, which the next build in the folder removes
// (RemoveAbandonedLock). On Windows it is opened without sharing and deleted
// when it is closed, which the system also does for a killed process. The
// lock file is never followed when it is a link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kesh::keshpack {

// ".NAME.keshpack.lock" for the output's file name NAME.
std::string LockFileName(const std::string& outputFileName);
bool IsLockFileName(const std::string& fileName);

class OutputLock {
public:
    // Holds output's lock, waiting while another build holds it; waiting is
    // called once, before the wait. Throws FileError (naming the output's
    // folder) when the lock file cannot be made.
    OutputLock(const std::string& output, const std::function<void()>& waiting);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    intptr_t m_handle = -1;
};

// Best effort: removes the lock file at path when no build holds it.
void RemoveAbandonedLock(const std::string& path);

}  // namespace kesh::keshpack
