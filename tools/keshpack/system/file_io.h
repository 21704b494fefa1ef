// Files of any size for the pack tool, opened by UTF-8 path (by wide path on
// Windows) and read or written in pieces with 64-bit offsets. Every failure
// throws FileError with the file's name and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "pack/tool/pack_stream_reader.h"
#include "pack/tool/pack_stream_writer.h"

namespace kesh::keshpack {

// What went wrong, where the answer differs by it: a name already taken, a
// folder the user may not write to, a disk without room.
enum class FileFault { Other, Exists, Denied, NoRoom };

struct FileError : std::runtime_error {
    explicit FileError(const std::string& what, FileFault fault = FileFault::Other, const std::string& reason = "")
        : std::runtime_error(what), fault(fault), reason(reason) {}
    FileFault fault;
    std::string reason;  // the system's words alone, when the system gave them
};

// "cannot ACTION "path": the system's reason", with the fault the system's
// error code (errno, or GetLastError on Windows) stands for.
FileError SystemFileError(const std::string& action, const std::string& path, uint32_t code);

// The size of each piece that passes through memory.
inline constexpr size_t kCopyPiece = size_t{1} << 20;
// The most the system is asked to copy at once, so that a large file reports
// how far its copy is a few times a second, not once at its end.
inline constexpr size_t kSystemCopyPiece = size_t{32} << 20;

// Told of each piece copied: a long copy shows how far it is.
class CopyListener {
public:
    virtual void Copied(uint64_t bytes) = 0;

protected:
    ~CopyListener() = default;
};

class InputFile {
public:
    // writtenHere: the file is open for writing in this process too (an
    // output read back), which Windows must be told when it is opened.
    explicit InputFile(const std::string& path, bool writtenHere = false);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t Size() const { return m_size; }
    const std::string& Path() const { return m_path; }
    // Fewer bytes than asked only at the end of the file.
    size_t ReadAt(uint64_t offset, uint8_t* data, size_t size);
    intptr_t Handle() const { return m_handle; }

private:
    std::string m_path;
    intptr_t m_handle = -1;
    uint64_t m_size = 0;
};

// How an output file comes to be: Replace cuts an existing file to nothing
// (on POSIX never through a link at the name);
// Fresh creates a new one (on POSIX readable by its owner alone) and never
// opens what is already at the name, a file or a link, whoever put it there
// (FileError with FileFault::Exists).
enum class Creation { Replace, Fresh };

// Created empty. Messages name it as shownAs when given: a game is written
// under a staging name, but the game maker asked for the output's.
class OutputFile : public pack::PatchableSink {
public:
    explicit OutputFile(const std::string& path, const std::string& shownAs = "",
                        Creation creation = Creation::Replace);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const uint8_t* data, size_t size) override;
    uint64_t Position() const override { return m_written; }
    // Writes over bytes written before (the block stream's index); the
    // writes that follow still go to the end.
    void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    // Bytes put into the file by the system on the output's behalf.
    void Count(uint64_t size) { m_written += size; }
    intptr_t Handle() const { return m_handle; }
    const std::string& Path() const { return m_path; }
    const std::string& ShownPath() const { return m_shown; }
    // Waits until the bytes are on the disk: a file that is to replace
    // another must not turn out empty after a power cut.
    void Sync();
    // Closes and reports a failure of the last writes.
    void Close();
    uint64_t Written() const { return m_written; }

private:
    std::string m_path;
    std::string m_shown;
    intptr_t m_handle = -1;
    uint64_t m_written = 0;
};

// A range of an input file as a source: reads move through it, skips seek.
class FileRange : public pack::ByteSource {
public:
    FileRange(InputFile& file, uint64_t begin, uint64_t end) : m_file(file), m_position(begin), m_end(end) {}
    size_t Read(uint8_t* data, size_t size) override;
    uint64_t Skip(uint64_t n) override;
    uint64_t Left() const override { return m_end - m_position; }
    uint64_t Position() const { return m_position; }

private:
    InputFile& m_file;
    uint64_t m_position;
    uint64_t m_end;
};

// Copies size bytes from the source to the sink in pieces; false when the
// source ends first. The listener, when given, hears of each piece.
bool CopyBytes(pack::ByteSource& from, pack::ByteSink& to, uint64_t size, CopyListener* listener = nullptr);

// Copies size bytes of a file, from offset, to the end of the output. The
// system copies them itself where it can (copy_file_range on Linux), so that
// a build or an extract costs about what a plain copy costs. False when the
// input ends first. The listener, when given, hears of each piece.
bool CopyFileBytes(InputFile& from, uint64_t offset, uint64_t size, OutputFile& to, CopyListener* listener = nullptr);

// The loop of every output write. writeSome puts up to n bytes of data and
// returns how many it put, 0 when it put none though nothing failed, or -1
// on failure (the system keeps its reason). A write that puts nothing is a
// failure too: retrying it would loop for ever where a file system keeps
// answering so.
enum class WriteOutcome { Done, Failed, NothingWritten };
template <typename WriteSome>
WriteOutcome WriteAll(const uint8_t* data, size_t size, WriteSome writeSome) {
    size_t done = 0;
    while (done < size) {
        const long long put = writeSome(data + done, size - done);
        if (put < 0) return WriteOutcome::Failed;
        if (put == 0) return WriteOutcome::NothingWritten;
        done += static_cast<size_t>(put);
    }
    return WriteOutcome::Done;
}

// The message of a write that put nothing.
std::string NothingWrittenText(const std::string& path);

// Best effort: the file is gone afterwards if the system allows it.
void RemoveFileQuietly(const std::string& path);

// The path of the running program (UTF-8), by which the tool finds the
// launcher.exe and compress.dll of its kit beside it. Throws FileError when
// the system does not tell it.
std::string ExecutablePath();

// The path of a file named name in the running program's folder; it need
// not exist.
std::string PathBesideExecutable(const std::string& name);

// "\"path\": reason" for messages.
std::string Quote(const std::string& path);

}  // namespace kesh::keshpack
