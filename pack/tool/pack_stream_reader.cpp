/*
 * Turns a byte source into readable forms: bytes in memory, the output of one zlib stream, the
 * output of a block stream expanded a block at a time through libdeflate, and an entry-by-entry
 * walk over a pack. ExpandedSource reads one byte to choose the form, then wraps its input in a
 * PrefixedSource that hands that byte back, so the chosen decoder sees its stream from the start.
 * Each decoder pulls from its input only as it needs, counts the bytes it took and gave, and sets
 * Ended or Damaged when it stops; after that its Read returns 0. EntryReader pulls exactly the
 * bytes its EntryStream asks for, learns each header through its Headers sink, and reads or skips
 * each entry's data in between.
 */
#include "pack/tool/pack_stream_reader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/block_stream_format.h"
#include "pack/pack_format.h"

namespace kesh::pack {

namespace {

// Size of the compressed input buffer each InflateSource refills from its source: 256 KiB.
constexpr size_t kInputPiece = 1u << 18;
// Caps one inflate call's output, since zs.avail_out is a uInt; a larger request is served over
// several turns of Read's loop.
constexpr size_t kLargestRead = 1u << 30;  // zlib counts in uInt

}  // namespace

// Drops bytes through a 16 KiB stack buffer and stops at the first short read, so the result is
// how many bytes were really there. For n = 40000 it reads 16384, 16384, then 7232.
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

// Copies at most m_left bytes, so an exhausted source returns 0, which callers take as its end.
size_t MemorySource::Read(uint8_t* data, size_t size) {
    const size_t part = std::min(size, m_left);
    std::copy(m_data, m_data + part, data);
    m_data += part;
    m_left -= part;
    return part;
}

// Moves without copying; a skip past the end moves to the end and returns m_left rather than n.
uint64_t MemorySource::Skip(uint64_t n) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(n, m_left));
    m_data += part;
    m_left -= part;
    return part;
}

// Buffered compressed input for one InflateSource; inputEnded records that the source once
// returned short, so it is not asked again.
struct InflateSource::State {
    z_stream zs{};
    std::vector<uint8_t> input = std::vector<uint8_t>(kInputPiece);
    bool inputEnded = false;
};

InflateSource::InflateSource(ByteSource& in) : m_in(in), m_state(std::make_unique<State>()) {
    // A failed init marks the source damaged, so every Read returns 0 at once.
    if (inflateInit(&m_state->zs) != Z_OK) m_damaged = true;
}

InflateSource::~InflateSource() { inflateEnd(&m_state->zs); }

size_t InflateSource::Read(uint8_t* data, size_t size) {
    z_stream& zs = m_state->zs;
    size_t produced = 0;
    while (produced < size && !m_ended && !m_damaged) {
        // Refills only once inflate has used all buffered input, and never after the source has
        // returned short.
        if (zs.avail_in == 0 && !m_state->inputEnded) {
            const size_t got = m_in.Read(m_state->input.data(), m_state->input.size());
            m_state->inputEnded = got < m_state->input.size();
            zs.next_in = m_state->input.data();
            zs.avail_in = static_cast<uInt>(got);
        }
        // For a 3 GiB request, the first turn asks inflate for at most 1 GiB and later turns fill
        // the rest.
        const size_t want = std::min(size - produced, kLargestRead);
        zs.next_out = data + produced;
        zs.avail_out = static_cast<uInt>(want);
        // Kept to count the compressed bytes this call used and to see a call that made no
        // progress.
        const uInt inBefore = zs.avail_in;
        const int status = inflate(&zs, Z_NO_FLUSH);
        const size_t made = want - zs.avail_out;
        produced += made;
        // Only bytes inflate took are counted, not bytes buffered past the stream's end.
        m_consumed += inBefore - zs.avail_in;
        if (status == Z_STREAM_END) {
            // Read's loop ends; the bytes made so far are still returned and later reads give 0.
            m_ended = true;
        } else if (status == Z_BUF_ERROR || (status == Z_OK && made == 0 && inBefore == zs.avail_in)) {
            // No progress: only more input could help, and there is none.
            if (m_state->inputEnded && zs.avail_in == 0) m_damaged = true;
        } else if (status != Z_OK) {
            // Any other status, such as a data error, damages the stream; bytes made in this turn
            // are still counted and returned.
            m_damaged = true;
        }
    }
    m_produced += produced;
    return produced;
}

// Block stream decoding state: the whole index read up front, a walk that turns each index word
// into a block's sizes, and two buffers reused from block to block.
struct BlockStreamSource::State {
    BlockStreamHeader header;
    std::vector<uint32_t> words;  // the index
    std::unique_ptr<BlockIndexWalk> walk;
    // Equals header.blockCount once every block has been read, which is how Read knows the stream
    // ended.
    uint32_t next = 0;              // the block to read next
    std::vector<uint8_t> stored;    // a compressed block's bytes
    std::vector<uint8_t> expanded;  // the block being handed out
    size_t at = 0;                  // of it, handed out so far
    libdeflate_decompressor* decompressor = nullptr;
    bool started = false;
    ~State() {
        if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
    }
};

BlockStreamSource::BlockStreamSource(ByteSource& in) : m_in(in), m_state(std::make_unique<State>()) {}

BlockStreamSource::~BlockStreamSource() = default;

size_t BlockStreamSource::ReadIn(uint8_t* data, size_t size) {
    const size_t got = m_in.Read(data, size);
    // All reads from the inner source pass through here, so Consumed counts header, index and
    // block bytes alike.
    m_consumed += got;
    return got;
}

// The header and the whole index. A source that knows its length bounds the
// index and the blocks by it before anything is allocated; one that does not
// has the index read a piece at a time, so memory follows the bytes really
// there.
bool BlockStreamSource::Start() {
    State& s = *m_state;
    s.started = true;
    uint8_t head[kBlockStreamHeaderSize];
    // A short header makes Start fail, and Read then marks the stream damaged.
    if (ReadIn(head, sizeof head) != sizeof head) return false;
    const uint64_t left = m_in.Left();
    // Total stream length for the format's bounds: header plus what the source says is left, or
    // all ones when the length is unknown or the sum would overflow.
    const uint64_t streamBytes =
        left == kUnknownLength || left > ~uint64_t{0} - sizeof head ? ~uint64_t{0} : sizeof head + left;
    if (ReadBlockStreamHeader(head, sizeof head, streamBytes, s.header) != BlockStreamResult::Ok) return false;
    // Two walks over the same header: check validates every index word now, while walk replays the
    // kept words as blocks are read, so a bad index fails before any block is expanded.
    s.walk = std::make_unique<BlockIndexWalk>(s.header, streamBytes);
    BlockIndexWalk check(s.header, streamBytes);
    constexpr uint32_t kChunkWords = 1u << 16;
    std::vector<uint8_t> chunk;
    // The index is read 65536 words (256 KiB) at a time; for 100000 blocks that is 65536 words,
    // then 34464.
    for (uint32_t read = 0; read < s.header.blockCount;) {
        const uint32_t words = std::min(s.header.blockCount - read, kChunkWords);
        chunk.resize(size_t{words} * 4);
        if (ReadIn(chunk.data(), chunk.size()) != chunk.size()) return false;
        for (uint32_t i = 0; i < words; ++i) {
            BlockSpan span;
            const uint32_t word = LoadU32(chunk.data() + size_t{i} * 4);
            if (check.Next(word, span) != BlockStreamResult::Ok) return false;
            s.words.push_back(word);
        }
        read += words;
    }
    // Allocated only once the index is valid; running out of memory throws out of Read instead of
    // counting as damage.
    s.decompressor = libdeflate_alloc_decompressor();
    if (s.decompressor == nullptr) throw std::bad_alloc();
    return true;
}

// Reads and expands the next block into the state's buffer.
bool BlockStreamSource::NextBlock() {
    State& s = *m_state;
    BlockSpan span;
    // Precondition: s.next < blockCount, which Read checks before calling; the walk yields this
    // block's stored and expanded sizes.
    if (s.walk->Next(s.words[s.next], span) != BlockStreamResult::Ok) return false;
    ++s.next;
    s.at = 0;
    s.expanded.resize(span.expandedSize);
    // A block marked stored skips libdeflate and is read straight into the output buffer.
    if (span.stored) return ReadIn(s.expanded.data(), span.storedSize) == span.storedSize;
    s.stored.resize(span.storedSize);
    if (ReadIn(s.stored.data(), span.storedSize) != span.storedSize) return false;
    size_t used = 0;
    // With no count of output bytes passed, libdeflate succeeds only if the block fills expanded
    // exactly; used must also cover every stored byte.
    return libdeflate_deflate_decompress_ex(s.decompressor, s.stored.data(), s.stored.size(), s.expanded.data(),
                                            s.expanded.size(), &used, nullptr) == LIBDEFLATE_SUCCESS &&
           used == s.stored.size();
}

size_t BlockStreamSource::Read(uint8_t* data, size_t size) {
    State& s = *m_state;
    size_t produced = 0;
    // Start runs on the first Read; if it fails, this and every later Read return 0 with Damaged
    // set.
    if (!s.started && !Start()) m_damaged = true;
    while (produced < size && !m_ended && !m_damaged) {
        // Also true before the first block, when expanded is empty; a stream of zero blocks ends
        // on the first Read.
        if (s.at == s.expanded.size()) {
            if (s.next == s.header.blockCount) {
                m_ended = true;
                break;
            }
            if (!NextBlock()) {
                m_damaged = true;
                break;
            }
        }
        const size_t part = std::min(size - produced, s.expanded.size() - s.at);
        std::copy(s.expanded.begin() + static_cast<std::ptrdiff_t>(s.at),
                  s.expanded.begin() + static_cast<std::ptrdiff_t>(s.at + part), data + produced);
        s.at += part;
        produced += part;
    }
    m_produced += produced;
    return produced;
}

namespace {

// The byte read to tell the forms apart, handed out again before the rest.
class PrefixedSource : public ByteSource {
public:
    // Hands back the byte ExpandedSource read to choose the form, ahead of the inner source's
    // bytes.
    PrefixedSource(ByteSource& in, uint8_t first) : m_in(in), m_first(first) {}
    size_t Read(uint8_t* data, size_t size) override {
        // Without this, a zero-size read would still use up the saved byte and write past data.
        if (size == 0) return 0;
        size_t given = 0;
        if (!m_given) {
            data[0] = m_first;
            m_given = true;
            given = 1;
        }
        return given + m_in.Read(data + given, size - given);
    }
    uint64_t Left() const override {
        const uint64_t left = m_in.Left();
        // Counts the saved byte while it is still to come: an inner Left of 999 reads as 1000
        // until the first Read.
        return left == kUnknownLength || m_given ? left : left + 1;
    }

private:
    ByteSource& m_in;
    uint8_t m_first;
    bool m_given = false;
};

}  // namespace

// After a successful Open exactly one of blocks and inflate is set; before Open, neither is.
struct ExpandedSource::State {
    bool opened = false;
    bool empty = false;  // not a byte to read: damaged
    std::unique_ptr<PrefixedSource> prefixed;
    std::unique_ptr<BlockStreamSource> blocks;
    std::unique_ptr<InflateSource> inflate;
};

ExpandedSource::ExpandedSource(ByteSource& in) : m_in(in), m_state(std::make_unique<State>()) {}

ExpandedSource::~ExpandedSource() = default;

bool ExpandedSource::Open() {
    State& s = *m_state;
    // Open runs once; later calls give back its first result.
    if (s.opened) return !s.empty;
    s.opened = true;
    uint8_t first = 0;
    // A source without even one byte is reported as damaged, not ended.
    if (m_in.Read(&first, 1) != 1) {
        s.empty = true;
        return false;
    }
    s.prefixed = std::make_unique<PrefixedSource>(m_in, first);
    // Compared with the low byte of kBlockStreamMagic; any other first byte is taken as the start
    // of a zlib stream.
    if (first == static_cast<uint8_t>(kBlockStreamMagic)) {
        s.blocks = std::make_unique<BlockStreamSource>(*s.prefixed);
    } else {
        s.inflate = std::make_unique<InflateSource>(*s.prefixed);
    }
    return true;
}

size_t ExpandedSource::Read(uint8_t* data, size_t size) {
    if (!Open()) return 0;
    return m_state->blocks ? m_state->blocks->Read(data, size) : m_state->inflate->Read(data, size);
}

// Before the first Read no decoder exists, so this is false; an empty source gives true.
bool ExpandedSource::Damaged() const {
    const State& s = *m_state;
    if (s.empty) return true;
    if (s.blocks) return s.blocks->Damaged();
    return s.inflate && s.inflate->Damaged();
}

bool ExpandedSource::Ended() const {
    const State& s = *m_state;
    if (s.blocks) return s.blocks->Ended();
    return s.inflate && s.inflate->Ended();
}

uint64_t ExpandedSource::Consumed() const {
    const State& s = *m_state;
    if (s.blocks) return s.blocks->Consumed();
    return s.inflate ? s.inflate->Consumed() : 0;
}

uint64_t ExpandedSource::Produced() const {
    const State& s = *m_state;
    if (s.blocks) return s.blocks->Produced();
    return s.inflate ? s.inflate->Produced() : 0;
}

bool ExpandedSource::IsBlockStream() const { return static_cast<bool>(m_state->blocks); }

bool EntryReader::Headers::BeginEntry(const EntryHeader& header) {
    // Copies name and lengths and sets begun, which ends Next's feeding loop once a header is
    // complete.
    entry.name.assign(reinterpret_cast<const char*>(header.name), header.nameLength);
    entry.dataLength = header.dataLength;
    entry.offset = header.offset;
    begun = true;
    return true;
}

// Translates the walk's end into Next's result; EndOfRange is also the fallback.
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
        // Passes over the unread rest of the previous entry's data (a file seeks) and tells the
        // walk how much was skipped, so its offset stays right.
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
        // Asks the source for exactly what the walk wants, so reading never runs into an entry's
        // data.
        const size_t want = m_stream.Wanted();
        const size_t got = m_source.Read(piece, want);
        m_stream.Feed(piece, got);
        // A short read with no header yet means the source ended; the walk's Finish decides
        // between terminator, end of range and damage.
        if (got < want && !m_headers.begun) return EndOfWalk();
    }
    entry = m_headers.entry;
    // A source that knows its length tells data that runs past its end
    // before anything of it is read.
    const uint64_t rest = m_source.Left();
    // With dataLength 5000 and only 3000 bytes left, the entry is reported damaged before any of
    // its data is read.
    if (rest != kUnknownLength && entry.dataLength > rest) {
        m_cutShort = true;
        return NextEntry::Damaged;
    }
    return NextEntry::Entry;
}

size_t EntryReader::ReadData(uint8_t* data, size_t size) {
    // Capped at the data left in this entry; bytes read are fed to the walk so it moves through
    // the data, and a short read sets m_cutShort so the next Next returns Damaged.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, m_stream.DataLeft()));
    if (want == 0) return 0;
    const size_t got = m_source.Read(data, want);
    m_stream.Feed(data, got);
    if (got < want) m_cutShort = true;
    return got;
}

}  // namespace kesh::pack
