// Reading a pack in pieces: entry headers one after the other, each entry's
// data handed out in pieces or skipped (a file range seeks over it), and the
// compressed form expanded a block at a time through libdeflate, or through
// zlib's streaming inflate. Memory stays small and fixed whatever the pack's
// size. Portable; the source decides where the bytes come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pack/entry_stream.h"

namespace kesh::pack {

inline constexpr uint64_t kUnknownLength = ~uint64_t{0};

// Where bytes come from. Read returns fewer bytes than asked only at the end
// and throws when the bytes cannot be read (the pack tool's file source names
// the file and the system's reason).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual size_t Read(uint8_t* data, size_t size) = 0;
    // Moves past n bytes; returns how many were there. The default reads and
    // drops them; a file seeks.
    virtual uint64_t Skip(uint64_t n);
    // Bytes left, when the source knows; kUnknownLength otherwise.
    virtual uint64_t Left() const { return kUnknownLength; }
};

// Bytes in memory as a source.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_left(data == nullptr ? 0 : size) {}
    size_t Read(uint8_t* data, size_t size) override;
    uint64_t Skip(uint64_t n) override;
    uint64_t Left() const override { return m_left; }

private:
    const uint8_t* m_data;
    size_t m_left;
};

// The output of one zlib stream (RFC 1950) read from another source. Bytes
// after the stream's end are not read. Damaged() tells, once Read has
// returned short, whether the stream was damaged or cut short rather than
// ended.
class InflateSource : public ByteSource {
public:
    explicit InflateSource(ByteSource& in);
    ~InflateSource() override;
    InflateSource(const InflateSource&) = delete;
    InflateSource& operator=(const InflateSource&) = delete;

    size_t Read(uint8_t* data, size_t size) override;
    bool Damaged() const { return m_damaged; }
    bool Ended() const { return m_ended; }
    uint64_t Consumed() const { return m_consumed; }  // stream bytes used so far
    uint64_t Produced() const { return m_produced; }

private:
    struct State;
    ByteSource& m_in;
    std::unique_ptr<State> m_state;
    bool m_damaged = false;
    bool m_ended = false;
    uint64_t m_consumed = 0;
    uint64_t m_produced = 0;
};

// The output of a block stream (pack/block_stream_format.h) read from
// another source, a block at a time: memory holds the index and two blocks.
// Bytes after the stream's last block are not read. Damaged() tells, once
// Read has returned short, whether the stream was damaged or cut short
// rather than ended: a header or index that breaks the format's rules, or a
// block that does not expand to exactly its size.
class BlockStreamSource : public ByteSource {
public:
    explicit BlockStreamSource(ByteSource& in);
    ~BlockStreamSource() override;
    BlockStreamSource(const BlockStreamSource&) = delete;
    BlockStreamSource& operator=(const BlockStreamSource&) = delete;

    size_t Read(uint8_t* data, size_t size) override;
    bool Damaged() const { return m_damaged; }
    bool Ended() const { return m_ended; }
    uint64_t Consumed() const { return m_consumed; }
    uint64_t Produced() const { return m_produced; }

private:
    struct State;
    bool Start();
    bool NextBlock();
    size_t ReadIn(uint8_t* data, size_t size);

    ByteSource& m_in;
    std::unique_ptr<State> m_state;
    bool m_damaged = false;
    bool m_ended = false;
    uint64_t m_consumed = 0;
    uint64_t m_produced = 0;
};

// The expansion of a compressed pack's stream in either form, told apart by
// its first byte: a block stream, or one zlib stream. Reads as
// InflateSource does.
class ExpandedSource : public ByteSource {
public:
    explicit ExpandedSource(ByteSource& in);
    ~ExpandedSource() override;
    ExpandedSource(const ExpandedSource&) = delete;
    ExpandedSource& operator=(const ExpandedSource&) = delete;

    size_t Read(uint8_t* data, size_t size) override;
    bool Damaged() const;
    bool Ended() const;
    uint64_t Consumed() const;
    uint64_t Produced() const;
    // True once the first byte was read and named the block stream.
    bool IsBlockStream() const;

private:
    struct State;
    bool Open();
    ByteSource& m_in;
    std::unique_ptr<State> m_state;
};

struct StreamEntry {
    std::string name;  // the stored bytes, up to 255
    uint32_t dataLength = 0;
    uint64_t offset = 0;  // of the entry's first byte, from where the stream began
};

enum class NextEntry {
    Entry,
    Terminator,  // a name length of 0
    EndOfRange,  // 4 bytes or fewer left
    Damaged,     // a name of 256 bytes or more, or a name or data running past the end
};

// The entries of a source, read by the launcher's own walk (EntryStream):
// this reader pulls from the source exactly the bytes the walk asks for, so
// it stops at each entry's data, which the caller reads or which Next passes
// over (a file seeks). Next moves past whatever is left of the current
// entry's data.
class EntryReader {
public:
    explicit EntryReader(ByteSource& source) : m_source(source), m_stream(m_headers) {}
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    NextEntry Next(StreamEntry& entry);
    // Up to size bytes of the current entry's data; 0 at its end. A source
    // that runs out first leaves DataCutShort() set, and the walk ends there
    // (Next reports Damaged).
    size_t ReadData(uint8_t* data, size_t size);
    bool DataCutShort() const { return m_cutShort; }
    // Bytes of the source the walk has taken so far.
    uint64_t Offset() const { return m_stream.Offset(); }

private:
    // Keeps the header of the entry the walk has just begun.
    struct Headers : EntrySink {
        bool BeginEntry(const EntryHeader& header) override;
        bool EntryData(const uint8_t*, size_t) override { return true; }
        bool EndEntry() override { return true; }
        bool begun = false;
        StreamEntry entry;
    };
    NextEntry EndOfWalk();

    ByteSource& m_source;
    Headers m_headers;
    EntryStream m_stream;
    bool m_cutShort = false;
};

}  // namespace kesh::pack
