#include "pack/tool/pack_stream_reader.h"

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

bool EntryReader::Headers::BeginEntry(const EntryHeader& header) {
    entry.name.assign(reinterpret_cast<const char*>(header.name), header.nameLength);
    entry.dataLength = header.dataLength;
    entry.offset = header.offset;
    begun = true;
    return true;
}

NextEntry EntryReader::EndOfWalk() {
    switch (m_stream.Finish()) {
        case WalkEnd::Terminator: return NextEntry::Terminator;
        case WalkEnd::Damaged: return NextEntry::Damaged;
        case WalkEnd::EndOfRange: break;
    }
    return NextEntry::EndOfRange;
}

NextEntry EntryReader::Next(StreamEntry& entry) {
    // Data that ran out stays the end of the walk.
    if (m_cutShort) return NextEntry::Damaged;
    const uint32_t left = m_stream.DataLeft();
    if (left != 0) {
        const uint64_t skipped = m_source.Skip(left);
        m_stream.SkipData(skipped);
        if (skipped != left) {
            m_cutShort = true;
            return NextEntry::Damaged;
        }
    }
    // Where the next entry (or the end) begins, also when there is none.
    entry.offset = m_stream.Offset();
    m_headers.begun = false;
    // A header is at most a length, a name of 255 bytes and a data length.
    uint8_t piece[kNameCapacity];
    while (!m_headers.begun) {
        if (m_stream.Ended()) return EndOfWalk();
        const size_t want = m_stream.Wanted();
        const size_t got = m_source.Read(piece, want);
        m_stream.Feed(piece, got);
        if (got < want && !m_headers.begun) return EndOfWalk();
    }
    entry = m_headers.entry;
    // A source that knows its length tells data that runs past its end
    // before anything of it is read.
    const uint64_t rest = m_source.Left();
    if (rest != kUnknownLength && entry.dataLength > rest) {
        m_cutShort = true;
        return NextEntry::Damaged;
    }
    return NextEntry::Entry;
}

size_t EntryReader::ReadData(uint8_t* data, size_t size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, m_stream.DataLeft()));
    if (want == 0) return 0;
    const size_t got = m_source.Read(data, want);
    m_stream.Feed(data, got);
    if (got < want) m_cutShort = true;
    return got;
}

}  // namespace kesh::pack
