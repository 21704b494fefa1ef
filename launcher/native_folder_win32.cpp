/*
 * Wraps native ntdll calls, looked up by name at each use, to create or open an entry relative to
 * an open folder handle, to mark an open object for deletion, and to list a folder's entries.
 * NativeCreate and DeleteWhenClosed turn a failing native status into a Win32 error through
 * DosError, with 0 meaning done. FolderListing reads directory records into its buffer through
 * Fill, and Next walks them one record at a time, calling Fill again when the buffer is spent. The
 * first Fill starts the scan from the top and later ones continue it. A failing query or a
 * malformed record ends the listing and sets the failed flag.
 */
#include "launcher/native_folder_win32.h"

#include <winternl.h>

#include <cstring>

#include "common/ascii_case.h"

namespace kesh {

namespace {

using NtCreateFileFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*, ULONG,
                                    ULONG, ULONG, ULONG, void*, ULONG);
using NtQueryDirectoryFileFn = LONG(NTAPI*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, ULONG,
                                            BOOLEAN, UNICODE_STRING*, BOOLEAN);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

constexpr LONG kStatusObjectNameCollision = static_cast<LONG>(0xC0000035);
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kStatusNoSuchFile = static_cast<LONG>(0xC000000F);
constexpr ULONG kFileSynchronousIo = 0x00000020;     // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kFileOpenReparsePoint = 0x00200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG kObjCaseInsensitive = 0x00000040;    // OBJ_CASE_INSENSITIVE
constexpr ULONG kFileDirectoryInformation = 1;
constexpr ULONG kFileDispositionInformation = 13;

// FILE_DIRECTORY_INFORMATION: the fields read, at their offsets.
constexpr size_t kNextEntryOffset = 0;
constexpr size_t kLastWriteTimeOffset = 24;
constexpr size_t kAttributesOffset = 56;
constexpr size_t kNameLengthOffset = 60;
constexpr size_t kNameOffset = 64;
// Size of one listing read; Fill allocates it as 1024 ULONGLONGs so the records start 8-byte
// aligned.
constexpr size_t kListingBytes = 8192;

template <typename Fn>
Fn NtdllExport(const char* name) {
    // The export is looked up anew on every call; the result is null when it is not found, and
    // each caller checks for that before calling.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

DWORD DosError(LONG status) {
    const auto toDosError = NtdllExport<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
    // A translation of 0, or no translator at all, becomes ERROR_GEN_FAILURE, so a failure is
    // never returned as 0, which callers read as done.
    const ULONG error = toDosError != nullptr ? toDosError(status) : 0;
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

// Copying the bytes avoids a misaligned or type-punned load from the record buffer.
uint32_t U32At(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

DWORD NativeCreate(HANDLE root, const wchar_t* name, size_t length, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, void* securityDescriptor, UniqueFile& opened) {
    // Cleared first so that opened holds no handle on any failure path.
    opened.reset();
    const auto create = NtdllExport<NtCreateFileFn>("NtCreateFile");
    if (create == nullptr) return ERROR_PROC_NOT_FOUND;
    // UNICODE_STRING counts bytes in a USHORT: 0x7FFF characters are 65534 bytes, the largest even
    // byte count that fits.
    if (length == 0 || length > 0x7FFF) return ERROR_INVALID_NAME;
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name);
    text.Length = static_cast<USHORT>(length * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = root;
    attributes.ObjectName = &text;
    attributes.Attributes = kObjCaseInsensitive;
    attributes.SecurityDescriptor = securityDescriptor;
    IO_STATUS_BLOCK io = {};
    HANDLE handle = nullptr;
    // SYNCHRONIZE and the synchronous option are added to every open, as is the reparse-point
    // option, so a link is opened itself rather than followed.
    const LONG status = create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                               disposition, options | kFileSynchronousIo | kFileOpenReparsePoint, nullptr, 0);
    // Checked before the general translation so that callers get exactly ERROR_ALREADY_EXISTS for
    // a taken name.
    if (status == kStatusObjectNameCollision) return ERROR_ALREADY_EXISTS;
    if (status < 0) return DosError(status);
    opened.reset(handle);
    return 0;
}

DWORD DeleteWhenClosed(HANDLE object) {
    const auto setInformation = NtdllExport<NtSetInformationFileFn>("NtSetInformationFile");
    if (setInformation == nullptr) return ERROR_PROC_NOT_FOUND;
    // FILE_DISPOSITION_INFORMATION holds a single BOOLEAN, so its address and size stand for the
    // whole structure.
    BOOLEAN deleteFile = TRUE;  // FILE_DISPOSITION_INFORMATION
    IO_STATUS_BLOCK io = {};
    const LONG status = setInformation(object, &io, &deleteFile, sizeof deleteFile, kFileDispositionInformation);
    return status >= 0 ? 0 : DosError(status);
}

bool FolderListing::Fill() {
    const auto query = NtdllExport<NtQueryDirectoryFileFn>("NtQueryDirectoryFile");
    if (m_buffer.empty()) m_buffer.resize(kListingBytes / sizeof(ULONGLONG));
    IO_STATUS_BLOCK io = {};
    // m_restart is true only for the first query, which restarts the scan; a missing export is
    // treated as a failing status.
    const LONG status = query != nullptr ? query(m_folder, nullptr, nullptr, nullptr, &io, m_buffer.data(),
                                                 kListingBytes, kFileDirectoryInformation, FALSE, nullptr, m_restart)
                                         : kStatusNoSuchFile;
    m_restart = false;
    // Emptied before the status is examined, so a failed fill leaves no stale records for Next to
    // read.
    m_next = m_end = 0;
    if (status == kStatusNoMoreFiles) {
        m_done = true;
        return false;
    }
    if (status < 0 || query == nullptr) {
        m_done = m_failed = true;
        return false;
    }
    // Clamped so that a reported byte count can never widen what Next reads past the buffer.
    m_end = io.Information < kListingBytes ? io.Information : kListingBytes;
    return true;
}

bool FolderListing::Next(FolderEntry& entry) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_buffer.data());
    for (;;) {
        if (m_next >= m_end) {
            if (m_done || !Fill()) return false;
            bytes = reinterpret_cast<const uint8_t*>(m_buffer.data());
            continue;
        }
        // What the system wrote is read as any other bytes: every count is
        // checked against what is left before it is used.
        const uint8_t* record = bytes + m_next;
        const size_t left = m_end - m_next;
        // Fewer bytes left than a record header means the data is malformed.
        if (left < kNameOffset) break;
        const uint32_t next = U32At(record + kNextEntryOffset);
        const uint32_t nameBytes = U32At(record + kNameLengthOffset);
        if (nameBytes > left - kNameOffset || nameBytes % sizeof(wchar_t) != 0) break;
        // A nonzero offset must stay inside the data, cover at least the header and keep 8-byte
        // alignment. For example, with 200 bytes left an offset of 72 passes, while 68 or 208
        // fail.
        if (next != 0 && (next > left || next < kNameOffset || next % sizeof(ULONGLONG) != 0)) break;
        // An offset of zero marks the last record of this fill, so the following call refills the
        // buffer.
        m_next = next == 0 ? m_end : m_next + next;
        entry.name = reinterpret_cast<const wchar_t*>(record + kNameOffset);
        entry.length = nameBytes / sizeof(wchar_t);
        entry.attributes = U32At(record + kAttributesOffset);
        entry.lastWriteTime = U32At(record + kLastWriteTimeOffset) |
                              static_cast<uint64_t>(U32At(record + kLastWriteTimeOffset + 4)) << 32;
        // True only for "." and "..": length 1 with a dot, or length 2 with two dots.
        const bool dot = entry.length >= 1 && entry.length <= 2 && entry.name[0] == L'.' &&
                         (entry.length == 1 || entry.name[1] == L'.');
        // A zero-length name is passed over like the dot entries.
        if (!dot && entry.length > 0) return true;
    }
    // A record that does not fit what the system said it wrote.
    m_next = m_end = 0;
    m_done = m_failed = true;
    return false;
}

bool SameAsciiName(const wchar_t* name, size_t length, const char* text) {
    // Differing lengths can never match; text must be null-terminated.
    if (length != std::strlen(text)) return false;
    for (size_t i = 0; i < length; ++i) {
        // A character beyond ASCII never equals one of text's.
        if (name[i] > 0x7F || LowerAscii(static_cast<char>(name[i])) != LowerAscii(text[i])) return false;
    }
    return true;
}

}  // namespace kesh
