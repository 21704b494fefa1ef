#include "pack/pack_stream_reader.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"

namespace kesh::pack {

namespace {

constexpr size_t kInputPiece = 1u << 18;
constexpr size_t kLargestRead = 1u << 30;  // zlib counts in uInt

}  // namespace

uint64_t ByteSource::Skip(uint64_t n) {
    uint8_t scratch[16384];
    uint64_t skipped = 0;
    while (skipped < n) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof scratch, n - skipped));
        const size_t got = Read(scratch, want);
        skipped += got;
        if (got < want) break;
    }
    return skipped;
}

struct InflateSource::State {
    z_stream zs{};
    std::vector<uint8_t> input = std::vector<uint8_t>(kInputPiece);
    bool inputEnded = false;
};

InflateSource::InflateSource(ByteSource& in) : m_in(in), m_state(std::make_unique<State>()) {
    if (inflateInit(&m_state->zs) != Z_OK) m_damaged = true;
}

InflateSource::~InflateSource() { inflateEnd(&m_state->zs); }

size_t InflateSource::Read(uint8_t* data, size_t size) {
    z_stream& zs = m_state->zs;
    size_t produced = 0;
    while (produced < size && !m_ended && !m_damaged) {
        if (zs.avail_in == 0 && !m_state->inputEnded) {
            const size_t got = m_in.Read(m_state->input.data(), m_state->input.size());
            m_state->inputEnded = got < m_state->input.size();
            zs.next_in = m_state->input.data();
            zs.avail_in = static_cast<uInt>(got);
        }
        const size_t want = std::min(size - produced, kLargestRead);
        zs.next_out = data + produced;
        zs.avail_out = static_cast<uInt>(want);
        const uInt inBefore = zs.avail_in;
        const int status = inflate(&zs, Z_NO_FLUSH);
        const size_t made = want - zs.avail_out;
        produced += made;
        m_consumed += inBefore - zs.avail_in;
        if (status == Z_STREAM_END) {
            m_ended = true;
        } else if (status == Z_BUF_ERROR || (status == Z_OK && made == 0 && inBefore == zs.avail_in)) {
            // No progress: only more input could help, and there is none.
            if (m_state->inputEnded && zs.avail_in == 0) m_damaged = true;
        } else if (status != Z_OK) {
            m_damaged = true;
        }
    }
    m_produced += produced;
    return produced;
}

bool EntryReader::ReadExactly(uint8_t* data, size_t size) {
    const size_t got = m_source.Read(data, size);
    m_offset += got;
    return got == size;
}

NextEntry EntryReader::Next(StreamEntry& entry) {
    // Data that ran out stays the end of the walk.
    if (m_cutShort) return NextEntry::Damaged;
    if (m_dataLeft != 0) {
        const uint64_t skipped = m_source.Skip(m_dataLeft);
        m_offset += skipped;
        if (skipped != m_dataLeft) {
            m_dataLeft = 0;
            m_cutShort = true;
            return NextEntry::Damaged;
        }
        m_dataLeft = 0;
    }
    entry.offset = m_offset;
    // Four bytes or fewer cannot hold more than a terminator.
    const uint64_t left = m_source.Left();
    if (left != kUnknownLength && left <= kTerminatorSize) return NextEntry::EndOfRange;
    uint8_t field[4];
    if (!ReadExactly(field, sizeof field)) return NextEntry::EndOfRange;
    const uint32_t nameLength = LoadU32(field);
    if (nameLength == 0) return NextEntry::Terminator;
    if (nameLength >= kNameCapacity) return NextEntry::Damaged;
    uint8_t name[kNameCapacity];
    if (!ReadExactly(name, nameLength) || !ReadExactly(field, sizeof field)) return NextEntry::Damaged;
    entry.name.assign(reinterpret_cast<const char*>(name), nameLength);
    entry.dataLength = LoadU32(field);
    const uint64_t rest = m_source.Left();
    if (rest != kUnknownLength && entry.dataLength > rest) return NextEntry::Damaged;
    m_dataLeft = entry.dataLength;
    return NextEntry::Entry;
}

size_t EntryReader::ReadData(uint8_t* data, size_t size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, m_dataLeft));
    if (want == 0) return 0;
    const size_t got = m_source.Read(data, want);
    m_offset += got;
    m_dataLeft -= got;
    if (got < want) {
        m_cutShort = true;
        m_dataLeft = 0;
    }
    return got;
}

}  // namespace kesh::pack
