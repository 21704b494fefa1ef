// The entry walk: the one reader of the entry format. Bytes arrive in pieces,
// a pack read in pieces of bounded size or expanded by a decompressor a piece
// at a time; fed the same bytes cut anywhere, it reports the same complete
// entries and the same end, so the launcher never needs the whole pack in one
// block. The pack tool's reader pulls its bytes and is built on it
// (pack/tool/pack_stream_reader.h). Portable: takes bytes, returns values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/pack_format.h"

namespace kesh::pack {

struct EntryHeader {
    const uint8_t* name = nullptr;  // valid for the BeginEntry call only
    uint32_t nameLength = 0;        // below 256
    uint32_t dataLength = 0;
    uint64_t offset = 0;  // of the entry's first byte, from the start of the range
};

// Receives the walk's entries. Any call that returns false stops the walk.
class EntrySink {
public:
    virtual ~EntrySink() = default;
    // The name and data length are known; the data follows in pieces.
    virtual bool BeginEntry(const EntryHeader& header) = 0;
    // The next piece of the current entry's data, in order; it points into the
    // piece that was fed and is valid for this call only. Never empty.
    virtual bool EntryData(const uint8_t* piece, size_t size) = 0;
    // The entry's data is complete. An entry cut short by the end of the range
    // (or a damaged one) never gets this call: only whole entries do.
    virtual bool EndEntry() = 0;
};

class EntryStream {
public:
    explicit EntryStream(EntrySink& sink) : m_sink(sink) {}

    // Takes the next piece of the range (it may be empty). False once the walk
    // has ended, at a terminator, a damaged entry or a sink's request: the rest
    // of the piece and every later piece are not looked at.
    bool Feed(const uint8_t* data, size_t size);

    // The range is complete: how the walk ended. Entries are read while more
    // than 4 bytes are left, so 4 bytes or fewer after the last whole entry
    // end the range; an entry cut short or a name of 256 bytes or more is
    // damage. A walk that a sink stopped reports Terminator.
    WalkEnd Finish();

    bool Ended() const { return m_state == State::Ended; }

    // How many bytes the walk takes before it can say more: the rest of a
    // length and one byte behind it (a length is read only while more than
    // 4 bytes are left), of a name, of a data length, or of the current
    // entry's data; 0 once it has ended. A reader that pulls its bytes feeds
    // exactly this many and so stops at the start of each entry's data.
    size_t Wanted() const;
    // Bytes of the current entry's data not yet fed or passed over.
    uint32_t DataLeft() const { return m_state == State::Data ? m_dataLeft : 0; }
    // Passes over up to n bytes of the current entry's data without their
    // being fed (a reader that seeks past data it does not need): the entry
    // ends as if they had been fed, without EntryData for them. Returns how
    // many were passed over.
    uint64_t SkipData(uint64_t n);
    bool StoppedBySink() const { return m_stoppedBySink; }
    // Bytes of the range the walk has taken: after a sink stopped the walk at
    // EndEntry, the offset of the byte behind that entry.
    uint64_t Offset() const { return m_offset; }

private:
    enum class State { Length, Name, DataLength, Data, Ended };

    // Each step takes what it can from the piece and says whether to go on.
    bool TakeLength(const uint8_t*& data, size_t& size);
    bool TakeName(const uint8_t*& data, size_t& size);
    bool TakeDataLength(const uint8_t*& data, size_t& size);
    bool TakeData(const uint8_t*& data, size_t& size);
    // Copies up to want - have bytes into target; true once it holds want.
    bool Collect(uint8_t* target, size_t want, size_t& have, const uint8_t*& data, size_t& size);
    bool CompleteEntry();
    bool End(WalkEnd end);
    bool Stop();

    EntrySink& m_sink;
    State m_state = State::Length;
    WalkEnd m_end = WalkEnd::EndOfRange;
    bool m_stoppedBySink = false;
    uint64_t m_offset = 0;

    uint8_t m_word[4] = {};
    size_t m_wordUsed = 0;
    uint8_t m_name[kNameCapacity] = {};
    size_t m_nameUsed = 0;
    EntryHeader m_header;
    uint32_t m_dataLeft = 0;
};

}  // namespace kesh::pack
