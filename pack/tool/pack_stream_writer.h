// Writing a pack in pieces, so that a game of any size passes through a
// small, fixed amount of memory: entry headers, the terminator and the
// trailer go straight to a sink, and the compressed form goes through zlib's
// deflate on every core. Portable; the sink decides where the bytes go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pack/pack_format.h"

namespace kesh::pack {

// Where written bytes go. Write throws when they cannot be stored; the
// pack tool's file sink names the file and the system's reason.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const uint8_t* data, size_t size) = 0;
};

// A sink that can also write again over bytes it took earlier: the block
// stream's index is known only once its blocks are written behind it.
class PatchableSink : public ByteSink {
public:
    // Bytes taken so far: the offset of the next one.
    virtual uint64_t Position() const = 0;
    // Writes over bytes already taken; offset + size must not pass Position().
    virtual void WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
};

// Bytes kept in memory, for the writers of whole packs and the tests.
class MemorySink : public PatchableSink {
public:
    void Write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
    uint64_t Position() const override { return bytes.size(); }
    void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

// u32 name length, the name, u32 data length; the caller writes the data.
// Throws std::length_error for a name that is empty or 256 bytes or longer,
// and for data of 4 GiB or more (the lengths are 32-bit).
void WriteEntryHeader(ByteSink& out, const std::string& name, uint64_t dataLength);
void WriteTerminator(ByteSink& out);
// The 16-byte trailer with the magic.
void WriteTrailer(ByteSink& out, uint32_t coreValue, uint32_t mode, uint32_t packOffset);

class ParallelDeflate;

// One zlib stream (RFC 1950) of everything written to it onto another sink,
// made on threads (0: one per core) at the given zlib level (0 to 9). The
// bytes do not depend on the number of threads. Finish ends the stream;
// without it the stream stays incomplete. Write and Finish throw what the
// other sink throws, and std::runtime_error when zlib fails; destroying the
// sink stops its threads whatever happened.
class DeflateSink : public ByteSink {
public:
    explicit DeflateSink(ByteSink& out, int level = 9, unsigned threads = 0);
    ~DeflateSink() override;
    DeflateSink(const DeflateSink&) = delete;
    DeflateSink& operator=(const DeflateSink&) = delete;

    void Write(const uint8_t* data, size_t size) override;
    void Finish();

private:
    std::unique_ptr<ParallelDeflate> m_deflate;
};

}  // namespace kesh::pack
