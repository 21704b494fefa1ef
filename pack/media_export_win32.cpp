// ExportMedia: writes the pack's media entries into a new folder beside the
// executable, with a copy of the executable whose pack no longer holds the
// ones written. Both are streamed from the files in pieces of bounded size.
#include <cstring>
#include <string>
#include <vector>

#include "common/progress.h"
#include "common/system_error_text_win32.h"
#include "pack/crc32c.h"
#include "pack/entry_writer_win32.h"
#include "pack/integrity_record.h"
#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"
#include "pack/pack_source_win32.h"
#include "pack/stripped_copy.h"

namespace {

constexpr size_t kMediaPrefixLength = sizeof(kesh::pack::kMediaPrefix) - 1;
constexpr int kFirstSuffix = 65;  // 'A'
constexpr int kLastSuffix = 254;

// The first file of the export that could not be written whole, and why.
struct WriteFailure {
    std::string path;  // as the player reads it: from the drive on
    DWORD error = ERROR_SUCCESS;
    explicit operator bool() const { return !path.empty(); }
};

// A path relative to the current folder, as the player reads it; also one
// too long to be used.
std::string PathForThePlayer(const std::string& relative) {
    char current[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
    if (length == 0 || length >= MAX_PATH) return relative;
    std::string path = current;
    if (path.back() != '\\') path += '\\';
    return path + relative;
}

WriteFailure FailedWrite(const std::string& relative, DWORD error) {
    // A source that could not be read leaves no error of the writer's.
    return {PathForThePlayer(relative), error != ERROR_SUCCESS ? error : ERROR_READ_FAULT};
}

void ShowExportFailure(const WriteFailure& failure) {
    const std::string text = "The game's media could not be exported, because the file\n" + failure.path +
                             "\ncould not be written.\n\n" + kesh::SystemErrorText<char>(failure.error) +
                             "\n\nMake sure that this folder can be written to and has enough free space (or start "
                             "the game from a folder with a shorter path), then start the game again.";
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

// Chooses the first free media folder name: the executable's name without its
// last 4 characters, then that name with one character of 65 .. 254 added.
// False when every candidate is taken.
bool ChooseMediaFolder(CPackBlock& pack, const char* exeName, char* folder) {
    char base[MAX_PATH];
    lstrcpynA(base, exeName, MAX_PATH);
    const size_t length = std::strlen(base);
    base[length > 4 ? length - 4 : 0] = '\0';
    const size_t baseLength = std::strlen(base);
    for (int suffix = kFirstSuffix - 1; suffix <= kLastSuffix; ++suffix) {
        lstrcpynA(folder, base, MAX_PATH);
        if (suffix >= kFirstSuffix) {
            if (baseLength + 1 >= MAX_PATH) return false;
            folder[baseLength] = static_cast<char>(suffix);
            folder[baseLength + 1] = '\0';
        }
        // An empty name would put the media at the root of the drive.
        const bool taken = folder[0] == '\0' || pack.FolderExists(folder) || pack.FileExists(folder);
        if (!taken) return true;
    }
    return false;
}

// Joins the media folder and a name, but only when the full path from the
// current folder stays within 259 characters, as every path here must.
bool JoinMediaPath(char* path, const char* folder, const char* name) {
    char current[MAX_PATH];
    const DWORD currentLength = GetCurrentDirectoryA(MAX_PATH, current);
    if (currentLength == 0 || currentLength >= MAX_PATH) return false;
    if (!kesh::pack::JoinPath(path, folder, name)) return false;
    return currentLength + 1 + std::strlen(path) < MAX_PATH;
}

// The copy's bytes as they are written, and the CRC-32C of those from its
// pack's first byte on: its own integrity record.
class CopyCrc {
public:
    explicit CopyCrc(uint64_t packOffset) : m_packOffset(packOffset) {}
    void Take(const uint8_t* data, size_t size) {
        const uint64_t end = m_written + size;
        if (end > m_packOffset) {
            const uint64_t skip = m_written < m_packOffset ? m_packOffset - m_written : 0;
            m_crc = kesh::pack::Crc32c(m_crc, data + skip, static_cast<size_t>(size - skip));
        }
        m_written = end;
    }
    uint32_t Crc() const { return m_crc; }

private:
    uint64_t m_packOffset;
    uint64_t m_written = 0;
    uint32_t m_crc = 0;
};

// Copies a range of the source into the writer's open file, piece by piece,
// each piece reported as progress and handed to crc when given. False when
// the range cannot be read or written whole, or the player stopped the
// export (*stopped is then set).
bool CopyRange(const kesh::pack::PackSource& source, uint64_t offset, uint64_t length, kesh::pack::EntryWriter& out,
               bool* stopped, CopyCrc* crc = nullptr) {
    kesh::pack::RangeReader reader(source, offset, length);
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t copied = 0;
    while (reader.Next(data, size)) {
        if (!out.Write(data, size)) return false;
        if (crc != nullptr) crc->Take(data, size);
        copied += size;
        if (!kesh::AdvancePackWork(size)) {
            *stopped = true;
            return false;
        }
    }
    return copied == length;
}

// Each media file whole. Names that are not written at all stay in the
// copy: one that would leave the media folder or name a device, and one
// whose path would pass the path limit. A file that the system refuses to
// write ends the export (*failure). Returns where the data of each file
// written lies in the executable, in file order. The writer keeps what it
// wrote, so that a stopped or failed export can take it back.
std::vector<uint64_t> WriteMediaFiles(const CPackBlock& pack, const kesh::pack::PackSource& source, const char* folder,
                                      kesh::pack::EntryWriter& writer, bool* stopped, WriteFailure* failure) {
    std::vector<uint64_t> written;
    for (CPackEntry* node = pack.m_pFirstEntry; node != nullptr && !*stopped && !*failure; node = node->m_pNext) {
        if (!kesh::pack::IsExportableMediaName(node->m_szName)) continue;
        char path[MAX_PATH];
        if (!JoinMediaPath(path, folder, node->m_szName + kMediaPrefixLength)) continue;
        if (!writer.Begin(path)) {
            *failure = FailedWrite(path, writer.Error());
        } else if (CopyRange(source, node->m_dwDataOffset, node->m_dwSize, writer, stopped)) {
            writer.End();
            written.push_back(node->m_dwDataOffset);
        } else {
            if (!*stopped) *failure = FailedWrite(path, writer.Error());
            writer.Abandon();
        }
    }
    return written;
}

// The copy's bytes as planned, into the writer's open file: its program and
// pack without the media entries written, an integrity record of its own
// where the executable carried one, then the trailer with the mode set back
// to run. False when they were not all written.
bool WritePlannedCopy(const kesh::pack::PackSource& exe, const kesh::pack::StrippedCopyPlan& plan,
                      kesh::pack::EntryWriter& writer, bool* stopped) {
    static const uint8_t kZeros[8] = {};
    CopyCrc crc(plan.packOffset);
    for (const kesh::pack::CopyPiece& piece : plan.pieces) {
        bool copied = false;
        if (piece.zeros) {
            copied = piece.length <= sizeof kZeros && writer.Write(kZeros, piece.length);
            if (copied) crc.Take(kZeros, static_cast<size_t>(piece.length));
        } else {
            copied = CopyRange(exe, piece.offset, piece.length, writer, stopped, &crc);
        }
        if (!copied) return false;
    }
    if (plan.hasRecord) {
        uint8_t record[kesh::pack::kIntegrityRecordSize];
        kesh::pack::StoreIntegrityRecord(record, {crc.Crc(), 0});
        if (!writer.Write(record, sizeof record)) return false;
    }
    return !plan.hasTrailer || writer.Write(plan.trailer, sizeof plan.trailer);
}

// The copy, planned from the executable's bytes and written whole, or
// removed; *error then holds the system's reason.
bool WriteStrippedCopy(const kesh::pack::PackSource& exe, const char* copyPath, const std::vector<uint64_t>& written,
                       bool* stopped, DWORD* error) {
    const kesh::pack::StrippedCopyPlan plan =
        kesh::pack::PlanStrippedCopy(exe.Size(), exe.Reader(),
                                     // The walk asks in file order, the order in which the files were written.
                                     [&, next = written.begin()](uint64_t dataOffset) mutable {
                                         while (next != written.end() && *next < dataOffset) ++next;
                                         return next != written.end() && *next == dataOffset;
                                     });
    if (!plan.complete) {
        *error = ERROR_READ_FAULT;
        return false;
    }
    kesh::pack::EntryWriter writer;
    const bool whole = writer.Begin(copyPath) && WritePlannedCopy(exe, plan, writer, stopped);
    *error = writer.Error();
    if (whole) writer.End();
    return whole;
}

uint64_t MediaBytes(const CPackBlock& pack) {
    uint64_t bytes = 0;
    for (const CPackEntry* node = pack.m_pFirstEntry; node != nullptr; node = node->m_pNext) {
        if (kesh::pack::IsExportableMediaName(node->m_szName)) bytes += node->m_dwSize;
    }
    return bytes;
}

}  // namespace

bool CPackBlock::ExportMedia(const char* exeName) {
    // The executable by its full path: by its bare name, a run started from
    // another folder would read whatever file of that name lies there. In
    // this mode the pack is always the one appended to the executable (a
    // pack file beside it selects run mode), so that is the file it was read
    // from, the media's data included.
    kesh::pack::PackSource exe;
    if (!exe.Open(m_szPackFile)) return false;
    kesh::AddPackWork(MediaBytes(*this) + exe.Size());

    kesh::pack::CurrentFolderKeeper keeper;
    char folder[MAX_PATH];
    if (!ChooseMediaFolder(*this, exeName, folder)) return false;
    const bool madeFolder = CreateDirectoryA(folder, nullptr) != 0;  // a refused name shows in the writes
    kesh::pack::EntryWriter media;
    bool stopped = false;
    WriteFailure failure;
    const std::vector<uint64_t> written = WriteMediaFiles(*this, exe, folder, media, &stopped, &failure);
    FreePackData();
    if (!stopped && !failure) {
        // A copy not written whole is removed.
        char copyPath[MAX_PATH];
        DWORD error = ERROR_SUCCESS;
        if (!JoinMediaPath(copyPath, folder, exeName)) {
            failure = FailedWrite(std::string(folder) + "\\" + exeName, ERROR_FILENAME_EXCED_RANGE);
        } else if (!WriteStrippedCopy(exe, copyPath, written, &stopped, &error) && !stopped) {
            failure = FailedWrite(copyPath, error);
        }
    }
    if (stopped || failure) {
        // Stopped by the player, or a file could not be written: nothing of
        // the export stays, so that the next try makes the same folder.
        media.TakeBack({});
        if (madeFolder) RemoveDirectoryA(folder);
        if (failure) ShowExportFailure(failure);
        return false;
    }
    return true;
}
