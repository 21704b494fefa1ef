// The pack tool's files on Linux: open, pread and write with 64-bit offsets.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

namespace {

// Throws instead of returning, so a failing branch can end with it.
[[noreturn]] void Fail(const char* action, const std::string& path, int error) {
    throw SystemFileError(action, path, static_cast<uint32_t>(error));
}

// Sorts errno values into the faults callers answer differently: a read-only file system counts as
// denied, and a full disk or an exhausted quota counts as no room.
FileFault FaultOf(int error) {
    switch (error) {
        case EEXIST: return FileFault::Exists;
        case EACCES:
        case EPERM:
        case EROFS: return FileFault::Denied;
        case ENOSPC:
        case EDQUOT: return FileFault::NoRoom;
        default: return FileFault::Other;
    }
}

}  // namespace

FileError SystemFileError(const std::string& action, const std::string& path, uint32_t code) {
    const int error = static_cast<int>(code);
    // strerror's text becomes both the tail of the message and the bare reason.
    const std::string reason = std::strerror(error);
    return FileError("cannot " + action + " " + Quote(path) + ": " + reason, FaultOf(error), reason);
}

InputFile::InputFile(const std::string& path, bool /*writtenHere*/) : m_path(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // errno is saved first, since close may change it.
        const int error = errno;
        ::close(fd);
        Fail("open", path, error);
    }
    // A folder opens read-only without error, so it is refused here as EISDIR.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        Fail("open", path, EISDIR);
    }
    m_handle = fd;
    m_size = static_cast<uint64_t>(info.st_size);
}

InputFile::~InputFile() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

size_t InputFile::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
    size_t done = 0;
    // pread may return fewer bytes than asked, so it loops: EINTR retries, and zero means the end
    // of the file, the only case that returns fewer bytes.
    while (done < size) {
        const ssize_t got =
            ::pread(static_cast<int>(m_handle), data + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("read", m_path, errno);
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// A replaced file asks for mode 0666, which the umask narrows; a fresh one gets 0600.
OutputFile::OutputFile(const std::string& path, const std::string& shownAs, Creation creation)
    : m_path(path), m_shown(shownAs.empty() ? path : shownAs) {
    // O_EXCL fails on any name that exists, a dangling link too; O_NOFOLLOW
    // says the same where O_EXCL would not be honoured, and keeps a
    // replaced file from being a link planted to write elsewhere.
    const int fd = creation == Creation::Fresh
                       ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    // The failure names the shown path, the one the game maker asked for.
    if (fd < 0) Fail("create", m_shown, errno);
    m_handle = fd;
}

OutputFile::~OutputFile() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

void OutputFile::Write(const uint8_t* data, size_t size) {
    // The lambda retries a write that a signal interrupted; WriteAll loops over short writes.
    const WriteOutcome outcome = WriteAll(data, size, [this](const uint8_t* piece, size_t n) -> long long {
        for (;;) {
            const ssize_t put = ::write(static_cast<int>(m_handle), piece, n);
            if (put >= 0 || errno != EINTR) return put;
        }
    });
    if (outcome == WriteOutcome::Failed) Fail("write", m_shown, errno);
    if (outcome == WriteOutcome::NothingWritten) throw FileError(NothingWrittenText(m_shown));
    // The position moves by the whole size only once every byte is written.
    m_written += size;
}

void OutputFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    // Only bytes already written may be overwritten. The subtraction keeps offset plus size from
    // overflowing: with offset 10, size 5 and 12 written, 5 > 2 throws.
    if (offset > m_written || size > m_written - offset) throw std::logic_error("a write over bytes not written yet");
    size_t done = 0;
    const WriteOutcome outcome = WriteAll(data, size, [&](const uint8_t* piece, size_t n) -> long long {
        for (;;) {
            // pwrite leaves the file offset alone, so the next Write still appends; done moves the
            // target on after a short write.
            const ssize_t put = ::pwrite(static_cast<int>(m_handle), piece, n, static_cast<off_t>(offset + done));
            if (put >= 0 || errno != EINTR) {
                if (put > 0) done += static_cast<size_t>(put);
                return put;
            }
        }
    });
    if (outcome == WriteOutcome::Failed) Fail("write", m_shown, errno);
    // m_written stays as it was, since an overwrite adds no length.
    if (outcome == WriteOutcome::NothingWritten) throw FileError(NothingWrittenText(m_shown));
}

void OutputFile::Sync() {
    if (::fsync(static_cast<int>(m_handle)) != 0) Fail("write", m_shown, errno);
}

// The handle is cleared before close, so the destructor does not close it a second time after a
// failure.
void OutputFile::Close() {
    if (m_handle < 0) return;
    const int fd = static_cast<int>(m_handle);
    m_handle = -1;
    if (::close(fd) != 0) Fail("write", m_shown, errno);
}

bool CopyFileBytes(InputFile& from, uint64_t offset, uint64_t size, OutputFile& to, CopyListener* listener) {
    // copy_file_range moves at forward itself; with no output offset it writes at the output's
    // file position, which is its end.
    off_t at = static_cast<off_t>(offset);
    while (size != 0) {
        const size_t want = size < kSystemCopyPiece ? static_cast<size_t>(size) : kSystemCopyPiece;
        const ssize_t copied =
            ::copy_file_range(static_cast<int>(from.Handle()), &at, static_cast<int>(to.Handle()), nullptr, want, 0);
        if (copied < 0 && errno == EINTR) continue;
        // These errors mean the kernel will not copy between this pair of descriptors; the rest
        // goes through memory, starting where the kernel stopped.
        if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // Not between these two files: through memory instead.
            FileRange rest(from, static_cast<uint64_t>(at), static_cast<uint64_t>(at) + size);
            return CopyBytes(rest, to, size, listener);
        }
        if (copied < 0) Fail("copy into", to.ShownPath(), errno);
        // Nothing copied while bytes are still wanted means the input ended first.
        if (copied == 0) return false;
        // Keeps the output's Position in step with bytes the kernel wrote for it.
        to.Count(static_cast<uint64_t>(copied));
        if (listener != nullptr) listener->Copied(static_cast<uint64_t>(copied));
        size -= static_cast<uint64_t>(copied);
    }
    return true;
}

std::string ExecutablePath() {
    // readlink neither ends the text nor says whether it was cut: a result
    // that fills the buffer is read again into a larger one.
    for (size_t capacity = 256;; capacity *= 2) {
        std::vector<char> buffer(capacity);
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) Fail("find the path of", "/proc/self/exe", errno);
        // A length below the capacity shows nothing was cut; 256 bytes returned into 256 makes the
        // loop try again with 512.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
    }
}

// unlink's result is ignored, since removal is best effort.
void RemoveFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace kesh::keshpack
