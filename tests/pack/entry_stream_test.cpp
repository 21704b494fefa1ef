// The piecewise entry walk against the whole-range walk: for every way of
// cutting a pack's bytes into pieces, the same complete entries (name, data)
// and the same end, and every data piece a view into the piece that was fed.
#include "pack/entry_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pack/tool/pack_writer.h"
#include "tests/pack/raw_entry.h"
#include "testkit/pack_reference.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;
using test::RawEntry;

Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct Walked {
    std::vector<std::string> names;
    std::vector<Bytes> data;
    std::vector<uint64_t> offsets;
    WalkEnd end = WalkEnd::EndOfRange;

    bool operator==(const Walked& o) const {
        return names == o.names && data == o.data && offsets == o.offsets && end == o.end;
    }
};

std::ostream& operator<<(std::ostream& out, const Walked& w) {
    out << w.names.size() << " entries, end " << static_cast<int>(w.end) << ":";
    for (const std::string& name : w.names) out << " '" << name << "'";
    return out;
}

// Visits stop the walk after `limit` entries, as a sink that stops at EndEntry.
Walked WholeWalk(const Bytes& bytes, size_t limit = SIZE_MAX) {
    Walked w;
    w.end = WalkEntries(bytes.data(), bytes.size(), [&](const EntryView& e) {
        w.names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
        w.data.emplace_back(e.data, e.data + e.dataLength);
        w.offsets.push_back(e.offset);
        return w.names.size() < limit;
    });
    return w;
}

// Records what the piecewise walk reports and checks the sink contract: data
// pieces only inside an entry, never empty, inside the piece being fed, and
// adding up to the stated length by EndEntry.
class RecordingSink : public EntrySink {
public:
    explicit RecordingSink(size_t limit) : m_limit(limit) {}

    bool BeginEntry(const EntryHeader& h) override {
        EXPECT_FALSE(m_inEntry);
        EXPECT_LT(h.nameLength, kNameCapacity);
        m_inEntry = true;
        m_name.assign(reinterpret_cast<const char*>(h.name), h.nameLength);
        m_length = h.dataLength;
        m_offset = h.offset;
        m_data.clear();
        return true;
    }
    bool EntryData(const uint8_t* piece, size_t size) override {
        EXPECT_TRUE(m_inEntry);
        EXPECT_NE(size, 0u);
        EXPECT_TRUE(piece >= m_feedBegin && piece + size <= m_feedEnd) << "a piece outside the fed bytes";
        m_data.insert(m_data.end(), piece, piece + size);
        return true;
    }
    bool EndEntry() override {
        EXPECT_TRUE(m_inEntry);
        EXPECT_EQ(m_data.size(), m_length);
        m_inEntry = false;
        walked.names.push_back(m_name);
        walked.data.push_back(m_data);
        walked.offsets.push_back(m_offset);
        return walked.names.size() < m_limit;
    }
    void Feeding(const uint8_t* begin, size_t size) {
        m_feedBegin = begin;
        m_feedEnd = begin + size;
    }

    Walked walked;

private:
    size_t m_limit;
    bool m_inEntry = false;
    std::string m_name;
    uint32_t m_length = 0;
    uint64_t m_offset = 0;
    Bytes m_data;
    const uint8_t* m_feedBegin = nullptr;
    const uint8_t* m_feedEnd = nullptr;
};

// Feeds the bytes cut before each of the (ascending) cut points; every piece
// is copied into a buffer of its own, so a view that outlives its piece or
// reaches past it is caught by the sanitizers too.
Walked PiecewiseWalk(const Bytes& bytes, const std::vector<size_t>& cuts, size_t limit = SIZE_MAX) {
    RecordingSink sink(limit);
    EntryStream stream(sink);
    size_t begin = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const size_t end : ends) {
        const Bytes piece(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(end));
        sink.Feeding(piece.data(), piece.size());
        const bool more = stream.Feed(piece.data(), piece.size());
        EXPECT_EQ(more, !stream.Ended());
        begin = end;
    }
    sink.walked.end = stream.Finish();
    return sink.walked;
}

struct PackCase {
    const char* why;
    Bytes bytes;
};

std::vector<PackCase> Packs() {
    const Bytes two = WriteEntries({{"_virtual.dat", Data("image bytes")}, {"Media\\A.png", Data("png")}});
    const Bytes appended = Join({two, Bytes(16, 0x5A)});  // a trailer's worth behind the terminator
    const Bytes emptyData = WriteEntries({{"a", {}}, {"b", Data("x")}, {"c", {}}});
    const std::string n255(255, 'n');
    return {
        {"terminator and trailer", appended},
        {"pack file alone: the last 4 bytes are not read", two},
        {"entries of no data", Join({emptyData, Data("tail")})},
        {"empty range", {}},
        {"four bytes", {9, 0, 0, 0}},
        {"terminator then one byte", {0, 0, 0, 0, 7}},
        {"255-byte name", Join({RawEntry(255, n255, 2, Data("dd")), Bytes(5, 0)})},
        {"256-byte name", RawEntry(256, std::string(256, 'n'), 1, Data("d"))},
        {"name length 256 with only 4 bytes left", Join({RawEntry(1, "a", 1, Data("x")), {0, 1, 0, 0}})},
        {"huge name length", RawEntry(0xFFFFFFFFu, "abc", 0, {})},
        {"name runs past the end", RawEntry(200, "short", 0, {})},
        {"data runs past the end", Join({RawEntry(1, "a", 1, Data("x")), RawEntry(1, "b", 100, Data("abc"))})},
        {"data length 0xFFFFFFFF", RawEntry(1, "a", 0xFFFFFFFFu, Data("abc"))},
        {"no data length", Bytes{2, 0, 0, 0, 'a', 'b'}},
        {"3 bytes after the last entry", Join({RawEntry(1, "a", 1, Data("x")), {1, 2, 3}})},
        {"5 bytes after the last entry", Join({RawEntry(1, "a", 1, Data("x")), {1, 0, 0, 0, 'z'}})},
    };
}

TEST(EntryStream, EveryCutIntoTwoOrThreePiecesWalksAsTheWholeRange) {
    for (const PackCase& c : Packs()) {
        SCOPED_TRACE(c.why);
        const Walked whole = WholeWalk(c.bytes);
        const size_t n = c.bytes.size();
        ASSERT_EQ(PiecewiseWalk(c.bytes, {}), whole);
        for (size_t a = 0; a <= n; ++a) {
            ASSERT_EQ(PiecewiseWalk(c.bytes, {a}), whole) << "cut at " << a;
            // Three pieces: every pair of cuts in the small packs, a spread in the others.
            const size_t step = n < 64 ? 1 : 7;
            for (size_t b = a; b <= n; b += step) ASSERT_EQ(PiecewiseWalk(c.bytes, {a, b}), whole) << a << "," << b;
        }
    }
}

TEST(EntryStream, OneBytePiecesAndRandomCutsWalkAsTheWholeRange) {
    std::mt19937 random(12);
    for (const PackCase& c : Packs()) {
        SCOPED_TRACE(c.why);
        const Walked whole = WholeWalk(c.bytes);
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < c.bytes.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(PiecewiseWalk(c.bytes, everyByte), whole);
        for (int round = 0; round < 200; ++round) {
            std::vector<size_t> cuts;
            for (size_t at = 0; at <= c.bytes.size(); at += random() % 9) {
                cuts.push_back(at);
                if (random() % 4 == 0) cuts.push_back(at);  // an empty piece
            }
            ASSERT_EQ(PiecewiseWalk(c.bytes, cuts), whole) << "round " << round;
        }
    }
}

TEST(EntryStream, ASinkThatStopsEndsTheWalkAsAVisitThatReturnsFalse) {
    const Bytes pack = Join({WriteEntries({{"compress.dll", Data("library")}, {"b", Data("bb")}}), Data("stream")});
    for (size_t cut = 0; cut <= pack.size(); ++cut) {
        EXPECT_EQ(PiecewiseWalk(pack, {cut}, 1), WholeWalk(pack, 1)) << "cut at " << cut;
    }
    // The offset behind the stopping entry is where the bytes that follow it begin.
    struct StopAtFirst : EntrySink {
        bool BeginEntry(const EntryHeader&) override { return true; }
        bool EntryData(const uint8_t*, size_t) override { return true; }
        bool EndEntry() override { return false; }
    } sink;
    EntryStream stream(sink);
    EXPECT_FALSE(stream.Feed(pack.data(), pack.size()));
    EXPECT_TRUE(stream.StoppedBySink());
    EXPECT_EQ(stream.Offset(), 8u + 12u + 7u);
    EXPECT_EQ(stream.Finish(), WalkEnd::Terminator);
    EXPECT_FALSE(stream.Feed(pack.data(), pack.size())) << "an ended walk takes nothing more";
}

TEST(EntryStream, ACutEntryIsBegunButNeverEnded) {
    const Bytes pack = RawEntry(1, "a", 10, Data("12345"));
    struct Counting : EntrySink {
        int begun = 0, ended = 0;
        size_t bytes = 0;
        bool BeginEntry(const EntryHeader&) override { return ++begun, true; }
        bool EntryData(const uint8_t*, size_t size) override { return bytes += size, true; }
        bool EndEntry() override { return ++ended, true; }
    } sink;
    EntryStream stream(sink);
    EXPECT_TRUE(stream.Feed(pack.data(), pack.size()));
    EXPECT_EQ(stream.Finish(), WalkEnd::Damaged);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.ended, 0);
    EXPECT_EQ(sink.bytes, 5u) << "the data that was there was handed out";
}

}  // namespace
}  // namespace kesh::pack
