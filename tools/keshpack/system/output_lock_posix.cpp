// The build's lock on POSIX: flock() on the lock file. Only the holder of the
// lock on the file that the name leads to removes the name, so a build that
// waited on a file that was removed meanwhile finds that out once it holds
// it (the name leads elsewhere, or nowhere) and starts again on a new file.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/system/output_lock.h"

namespace kesh::keshpack {

namespace {

// Whether the name still leads to the open file.
bool NameLeadsTo(const std::string& path, int fd) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

int LockUntilHeld(int fd) {
    for (;;) {
        const int result = ::flock(fd, LOCK_EX);
        if (result == 0 || errno != EINTR) return result;
    }
}

}  // namespace

OutputLock::OutputLock(const std::string& output, const std::function<void()>& waiting) {
    const std::filesystem::path path = std::filesystem::u8path(output);
    m_path = (path.parent_path() / std::filesystem::u8path(LockFileName(path.filename().u8string()))).u8string();
    bool told = false;
    for (;;) {
        // O_NOFOLLOW: a link planted at the name is refused, never followed.
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0 && errno == ELOOP) {
            throw FileError("cannot lock the build of " + Quote(output) + ": " + Quote(m_path) +
                            " is a link, not a file; remove it");
        }
        if (fd < 0) throw SystemFileError("create the build's lock", m_path, static_cast<uint32_t>(errno));
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            throw FileError("cannot lock the build of " + Quote(output) + ": " + Quote(m_path) +
                            " is not a file; remove it");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                const int error = errno;
                ::close(fd);
                throw SystemFileError("lock", m_path, static_cast<uint32_t>(error));
            }
            if (!told && waiting) waiting();
            told = true;
            if (LockUntilHeld(fd) != 0) {
                const int error = errno;
                ::close(fd);
                throw SystemFileError("lock", m_path, static_cast<uint32_t>(error));
            }
        }
        if (NameLeadsTo(m_path, fd)) {
            m_handle = fd;
            return;
        }
        ::close(fd);
    }
}

OutputLock::~OutputLock() {
    // Removed while held, so that no build that waits can hold a file that
    // has no name; then let go.
    ::unlink(m_path.c_str());
    ::close(static_cast<int>(m_handle));
}

void RemoveAbandonedLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A link in the lock's place is no lock of ours: removed, not followed.
        if (errno == ELOOP) ::unlink(path.c_str());
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NameLeadsTo(path, fd)) {
        ::unlink(path.c_str());
    }
    ::close(fd);
}

}  // namespace kesh::keshpack
