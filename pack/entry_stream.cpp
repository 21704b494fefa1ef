/*
 * Splits a pack's entries out of input pieces of any size: a four-byte name length, the name, a
 * four-byte data length, then the data, each part gathered across calls by a state machine. A sink
 * hears each entry's start, its data in pieces and its end, and a false from it ends the walk.
 * Finish settles how the walk ended once the input is over.
 */
#include "pack/entry_stream.h"

#include <cstring>

#include "common/byte_cursor.h"

namespace kesh::pack {

// Steps run until one lacks bytes or ends the walk; true means more input may still be fed.
bool EntryStream::Feed(const uint8_t* data, size_t size) {
    // A null piece counts as an empty one, which can still complete an entry whose data length is
    // zero.
    if (data == nullptr) size = 0;
    for (;;) {
        bool goOn = false;
        switch (m_state) {
            case State::Length: goOn = TakeLength(data, size); break;
            case State::Name: goOn = TakeName(data, size); break;
            case State::DataLength: goOn = TakeDataLength(data, size); break;
            case State::Data: goOn = TakeData(data, size); break;
            case State::Ended: return false;
        }
        if (!goOn) return m_state != State::Ended;
    }
}

size_t EntryStream::Wanted() const {
    switch (m_state) {
        // One more than the word's missing bytes: a length is decided only once a byte follows it.
        case State::Length: return 4 - m_wordUsed + 1;
        case State::Name: return m_header.nameLength - m_nameUsed;
        case State::DataLength: return 4 - m_wordUsed;
        case State::Data: return m_dataLeft;
        case State::Ended: break;
    }
    return 0;
}

uint64_t EntryStream::SkipData(uint64_t n) {
    if (m_state != State::Data) return 0;
    // Skipped bytes count as read and reach no sink; the last of them completes the entry.
    const uint32_t skipped = n < m_dataLeft ? static_cast<uint32_t>(n) : m_dataLeft;
    m_dataLeft -= skipped;
    m_offset += skipped;
    if (m_dataLeft == 0) CompleteEntry();
    return skipped;
}

WalkEnd EntryStream::Finish() {
    switch (m_state) {
        // Four bytes or fewer after the last whole entry are never read.
        case State::Length: End(WalkEnd::EndOfRange); break;
        // Input that ends inside an entry leaves it damaged.
        case State::Name:
        case State::DataLength:
        case State::Data: End(WalkEnd::Damaged); break;
        case State::Ended: break;
    }
    return m_end;
}

bool EntryStream::Collect(uint8_t* target, size_t want, size_t& have, const uint8_t*& data, size_t& size) {
    const size_t take = want - have < size ? want - have : size;
    if (take != 0) std::memcpy(target + have, data, take);
    have += take;
    data += take;
    size -= take;
    m_offset += take;
    return have == want;
}

bool EntryStream::TakeLength(const uint8_t*& data, size_t& size) {
    // The entry's offset is that of its length word's first byte.
    if (m_wordUsed == 0) m_header.offset = m_offset;
    if (!Collect(m_word, 4, m_wordUsed, data, size)) return false;
    // The whole-range walk reads a length only while more than 4 bytes are
    // left: the decision waits for one byte behind the length, or the end.
    if (size == 0) return false;
    // Until here the word stays full, so a later Feed collects nothing more and repeats the check
    // above.
    m_wordUsed = 0;
    const uint32_t nameLength = LoadU32(m_word);
    // A zero length ends the list as its terminator; it is not an entry.
    if (nameLength == 0) return End(WalkEnd::Terminator);
    if (nameLength >= kNameCapacity) return End(WalkEnd::Damaged);
    m_header.nameLength = nameLength;
    m_nameUsed = 0;
    m_state = State::Name;
    return true;
}

bool EntryStream::TakeName(const uint8_t*& data, size_t& size) {
    if (!Collect(m_name, m_header.nameLength, m_nameUsed, data, size)) return false;
    m_state = State::DataLength;
    return true;
}

bool EntryStream::TakeDataLength(const uint8_t*& data, size_t& size) {
    if (!Collect(m_word, 4, m_wordUsed, data, size)) return false;
    m_wordUsed = 0;
    m_header.name = m_name;
    m_header.dataLength = LoadU32(m_word);
    m_dataLeft = m_header.dataLength;
    m_state = State::Data;
    // The sink sees the header before any of the entry's data.
    if (!m_sink.BeginEntry(m_header)) return Stop();
    return true;
}

bool EntryStream::TakeData(const uint8_t*& data, size_t& size) {
    // Data of length zero goes straight to completing the entry.
    if (m_dataLeft != 0) {
        if (size == 0) return false;
        const size_t take = m_dataLeft < size ? m_dataLeft : size;
        const uint8_t* piece = data;
        data += take;
        size -= take;
        m_offset += take;
        m_dataLeft -= static_cast<uint32_t>(take);
        if (!m_sink.EntryData(piece, take)) return Stop();
        if (m_dataLeft != 0) return false;
    }
    return CompleteEntry();
}

bool EntryStream::CompleteEntry() {
    m_state = State::Length;
    if (!m_sink.EndEntry()) return Stop();
    return true;
}

bool EntryStream::End(WalkEnd end) {
    m_state = State::Ended;
    m_end = end;
    return false;
}

bool EntryStream::Stop() {
    // A sink's refusal ends the walk as a terminator, told apart only by this flag.
    m_stoppedBySink = true;
    return End(WalkEnd::Terminator);
}

}  // namespace kesh::pack
