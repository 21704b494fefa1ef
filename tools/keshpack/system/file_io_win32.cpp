// The pack tool's files on Windows: wide paths and 64-bit offsets, so that
// any name and any size the file system holds can be read and written.
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "common/unique_any_win32.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/system/system_message_win32.h"

namespace kesh::keshpack {

namespace {

[[noreturn]] void Fail(const char* action, const std::string& path, DWORD error) {
    throw SystemFileError(action, path, error);
}

FileFault FaultOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return FileFault::Exists;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return FileFault::Denied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return FileFault::NoRoom;
        default: return FileFault::Other;
    }
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

FileError SystemFileError(const std::string& action, const std::string& path, uint32_t code) {
    const std::string reason = SystemMessage(code);
    return FileError("cannot " + action + " " + Quote(path) + ": " + reason, FaultOf(code), reason);
}

InputFile::InputFile(const std::string& path, bool writtenHere) : m_path(path) {
    const std::wstring wide = WideFromUtf8(path);
    // An output read back shares deletion too, as its writer does (below).
    const DWORD sharing = writtenHere ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    UniqueFile file(CreateFileW(wide.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            throw FileError("cannot open " + Quote(path) + ": it is a folder");
        }
        Fail("open", path, error);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) Fail("open", path, GetLastError());
    m_handle = reinterpret_cast<intptr_t>(file.release());
    m_size = static_cast<uint64_t>(size.QuadPart);
}

InputFile::~InputFile() {
    if (m_handle != -1) CloseHandle(AsHandle(m_handle));
}

size_t InputFile::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD want = static_cast<DWORD>(size - done > (1u << 30) ? (1u << 30) : size - done);
        DWORD got = 0;
        if (!ReadFile(AsHandle(m_handle), data + done, want, &got, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            Fail("read", m_path, error);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

OutputFile::OutputFile(const std::string& path, const std::string& shownAs, Creation creation)
    : m_path(path), m_shown(shownAs.empty() ? path : shownAs) {
    // Readable while it is written: the integrity record is computed from
    // what was written, read back. Deletable while it is written: Ctrl+C
    // removes an unfinished game from the console's handler thread.
    // CREATE_NEW fails on any name that exists, a link too, so a fresh file
    // gets the folder's inherited permissions and not a planted file's owner
    // and ACL.
    HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    creation == Creation::Fresh ? CREATE_NEW : CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | (creation == Creation::Fresh ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("create", m_shown, GetLastError());
    m_handle = reinterpret_cast<intptr_t>(file);
}

OutputFile::~OutputFile() {
    if (m_handle != -1) CloseHandle(AsHandle(m_handle));
}

void OutputFile::Write(const uint8_t* data, size_t size) {
    const WriteOutcome outcome = WriteAll(data, size, [this](const uint8_t* piece, size_t n) -> long long {
        const DWORD want = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
        DWORD put = 0;
        return WriteFile(AsHandle(m_handle), piece, want, &put, nullptr) ? static_cast<long long>(put) : -1;
    });
    if (outcome == WriteOutcome::Failed) Fail("write", m_shown, GetLastError());
    if (outcome == WriteOutcome::NothingWritten) throw FileError(NothingWrittenText(m_shown));
    m_written += size;
}

void OutputFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    if (offset > m_written || size > m_written - offset) throw std::logic_error("a write over bytes not written yet");
    uint64_t at = offset;
    const WriteOutcome outcome = WriteAll(data, size, [&](const uint8_t* piece, size_t n) -> long long {
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD want = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
        DWORD put = 0;
        if (!WriteFile(AsHandle(m_handle), piece, want, &put, &place)) return -1;
        at += put;
        return static_cast<long long>(put);
    });
    if (outcome == WriteOutcome::Failed) Fail("write", m_shown, GetLastError());
    if (outcome == WriteOutcome::NothingWritten) throw FileError(NothingWrittenText(m_shown));
    // A write at an offset moves the file's pointer there: back to the end,
    // where the next Write goes.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(m_written);
    if (!SetFilePointerEx(AsHandle(m_handle), end, nullptr, FILE_BEGIN)) Fail("write", m_shown, GetLastError());
}

void OutputFile::Sync() {
    if (!FlushFileBuffers(AsHandle(m_handle))) Fail("write", m_shown, GetLastError());
}

void OutputFile::Close() {
    if (m_handle == -1) return;
    HANDLE file = AsHandle(m_handle);
    m_handle = -1;
    if (!CloseHandle(file)) Fail("write", m_shown, GetLastError());
}

bool CopyFileBytes(InputFile& from, uint64_t offset, uint64_t size, OutputFile& to, CopyListener* listener) {
    FileRange range(from, offset, offset + size);
    return CopyBytes(range, to, size, listener);
}

std::string ExecutablePath() {
    // A path that does not fit is cut and reported as a full buffer: read
    // again into a larger one, up to the longest path the system has.
    for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2) {
        std::vector<wchar_t> buffer(capacity);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0) Fail("find the path of", "keshpack.exe", GetLastError());
        if (length < capacity) return Utf8FromWide(std::wstring(buffer.data(), length));
    }
    throw FileError("cannot find the path of keshpack.exe: it is longer than the system allows");
}

void RemoveFileQuietly(const std::string& path) { DeleteFileW(WideFromUtf8(path).c_str()); }

}  // namespace kesh::keshpack
