// The pack read and written in pieces: the stream writer makes the same bytes
// as the whole-buffer writer, the entry stream sees what the buffer walk
// sees (on the same hostile bytes), and the compressed form goes through
// streaming deflate and inflate with damage told apart from a clean end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "pack/tool/pack_stream_reader.h"
#include "pack/tool/pack_stream_writer.h"
#include "pack/tool/pack_writer.h"
#include "tests/pack/raw_entry.h"
#include "testkit/pack_reference.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;

// The text's bytes without a closing NUL.
Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

class VectorSink : public ByteSink {
public:
    void Write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
    Bytes bytes;
};

// Knows its length when asked to, like a file range; without, like an
// expanding stream. Reads come back short only at the end.
class VectorSource : public ByteSource {
public:
    VectorSource(const Bytes& bytes, bool knowsLength) : m_bytes(bytes), m_knowsLength(knowsLength) {}
    size_t Read(uint8_t* data, size_t size) override {
        // Clamps to what is left, so a read at the end returns 0.
        const size_t n = std::min(size, m_bytes.size() - m_at);
        std::copy(m_bytes.begin() + m_at, m_bytes.begin() + m_at + n, data);
        m_at += n;
        return n;
    }
    // Without a known length the source reports kUnknownLength, as an expanding stream would.
    uint64_t Left() const override { return m_knowsLength ? m_bytes.size() - m_at : kUnknownLength; }

private:
    // Only a reference is held: the bytes must outlive the source.
    const Bytes& m_bytes;
    bool m_knowsLength;
    size_t m_at = 0;
};

struct Listed {
    std::vector<std::string> names;
    std::vector<Bytes> data;
    std::vector<uint64_t> offsets;
    // The NextEntry value that ended the loop in ReadAll.
    NextEntry end = NextEntry::Entry;
};

// Reads each entry's data in pieces of the given size (0: skips it).
Listed ReadAll(ByteSource& source, size_t piece) {
    EntryReader entries(source);
    Listed listed;
    StreamEntry entry;
    while ((listed.end = entries.Next(entry)) == NextEntry::Entry) {
        listed.names.push_back(entry.name);
        listed.offsets.push_back(entry.offset);
        Bytes data;
        std::vector<uint8_t> buffer(piece);
        size_t got = 0;
        // With piece 0 the data is never read; otherwise ReadData is called until it returns 0 at
        // the end of the entry's data.
        while (piece != 0 && (got = entries.ReadData(buffer.data(), piece)) != 0) {
            data.insert(data.end(), buffer.begin(), buffer.begin() + got);
        }
        listed.data.push_back(data);
    }
    return listed;
}

std::vector<FileEntry> SomeEntries() {
    // An empty entry and one of 70000 bytes, which is written in 70 pieces of 1000.
    return {{"_virtual.dat", Data("image bytes")}, {"empty.txt", {}}, {"media\\a\\b.wav", Bytes(70000, 0x5A)}};
}

Bytes WriteInPieces(const std::vector<FileEntry>& entries, bool compressed) {
    VectorSink out;
    // Header, then data in pieces of at most 1000 bytes, then the terminator, so the writer never
    // needs an entry's data whole.
    auto writeAll = [&](ByteSink& sink) {
        for (const FileEntry& e : entries) {
            WriteEntryHeader(sink, e.name, e.data.size());
            for (size_t at = 0; at < e.data.size(); at += 1000) {
                sink.Write(e.data.data() + at, std::min<size_t>(1000, e.data.size() - at));
            }
        }
        WriteTerminator(sink);
    };
    if (compressed) {
        DeflateSink deflate(out);
        writeAll(deflate);
        // Finish ends the deflate stream in out; out.bytes is read only after it.
        deflate.Finish();
    } else {
        writeAll(out);
    }
    return out.bytes;
}

TEST(PackStream, WriterMakesTheBytesOfTheWholeBufferWriter) {
    EXPECT_EQ(WriteInPieces(SomeEntries(), false), WriteEntries(SomeEntries()));
    VectorSink trailer;
    // The trailer's last argument, 2, is the pack offset that AppendPack gives when it puts an
    // empty pack after the two bytes "MZ"; the trailer is the last 16 bytes.
    WriteTrailer(trailer, 0xC0FFEE, kModeMediaExport, 2);
    const Bytes appended = AppendPack(Data("MZ"), {}, kModeMediaExport, 0xC0FFEE);
    EXPECT_EQ(trailer.bytes, Bytes(appended.end() - 16, appended.end()));
}

TEST(PackStream, CompressedStreamExpandsToThePackWhateverTheReadSize) {
    const Bytes stream = WriteInPieces(SomeEntries(), true);
    Bytes expanded;
    ASSERT_TRUE(ExpandStream(stream.data(), stream.size(), expanded));
    EXPECT_EQ(expanded, WriteEntries(SomeEntries()));
    // Reads of one byte, seven bytes and 1 MiB, all of which must list the same entries.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        VectorSource source(stream, true);
        InflateSource inflate(source);
        const Listed listed = ReadAll(inflate, piece);
        // The expansion ends with its terminator and nothing after it: the
        // launcher's walk reads a length only while more than 4 bytes are
        // left, so it ends at the end of its range.
        EXPECT_EQ(listed.end, NextEntry::EndOfRange);
        ASSERT_EQ(listed.names.size(), 3u);
        EXPECT_EQ(listed.names[2], "media\\a\\b.wav");
        EXPECT_EQ(listed.data[2], Bytes(70000, 0x5A));
        EXPECT_FALSE(inflate.Damaged());
        // Skipping everything left reaches the stream's end, after which all input is consumed and
        // the output equals the whole-buffer expansion.
        inflate.Skip(~uint64_t{0});
        EXPECT_TRUE(inflate.Ended());
        EXPECT_EQ(inflate.Produced(), expanded.size());
        EXPECT_EQ(inflate.Consumed(), stream.size());
    }
}

TEST(PackStream, DamagedOrCutStreamIsToldApartFromItsEnd) {
    const Bytes stream = WriteInPieces(SomeEntries(), true);
    Bytes cut(stream.begin(), stream.begin() + stream.size() / 2);
    Bytes flipped = stream;
    flipped[2] ^= 0xFF;
    Bytes trailing = stream;
    // Bytes after a complete stream are not damage: that case must end cleanly.
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    const struct {
        const char* why;
        const Bytes& bytes;
        bool damaged;
    } cases[] = {
        {"cut in half", cut, true}, {"a flipped byte", flipped, true}, {"bytes after its end", trailing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        VectorSource source(c.bytes, true);
        InflateSource inflate(source);
        inflate.Skip(~uint64_t{0});
        EXPECT_EQ(inflate.Damaged(), c.damaged);
        // Ended and Damaged are exclusive for each case.
        EXPECT_EQ(inflate.Ended(), !c.damaged);
    }
}

// Every cut of a pack, read with a known length and without: the entry
// stream lists what the buffer walk lists and ends the same way.
TEST(PackStream, EntryStreamAgreesWithTheBufferWalkOnEveryCut) {
    Bytes pack = WriteEntries({{"a.txt", Data("hello")}, {"b", Data("xy")}});
    // Two bytes after the terminator let the cuts run past it as well as through every header and
    // data field.
    pack.insert(pack.end(), {9, 9});
    for (size_t size = 0; size <= pack.size(); ++size) {
        SCOPED_TRACE(size);
        const Bytes part(pack.begin(), pack.begin() + size);
        std::vector<std::string> walked;
        const WalkEnd walk = WalkEntries(part.data(), part.size(), [&](const EntryView& e) {
            walked.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
            return true;
        });
        VectorSource source(part, true);
        const Listed listed = ReadAll(source, 0);
        EXPECT_EQ(listed.names, walked);
        // Each WalkEnd is matched to its NextEntry; any other walk end must be an end of range.
        const NextEntry expected = walk == WalkEnd::Terminator ? NextEntry::Terminator
                                   : walk == WalkEnd::Damaged  ? NextEntry::Damaged
                                                               : NextEntry::EndOfRange;
        EXPECT_EQ(listed.end, expected);
    }
}

TEST(PackStream, HostileHeadersEndTheWalk) {
    const struct {
        const char* why;
        Bytes bytes;
        bool knowsLength;
        NextEntry end;
        size_t entries;
    } cases[] = {
        {"name of 256 bytes", test::RawEntry(256, std::string(256, 'n'), 1, Data("x")), true, NextEntry::Damaged, 0},
        {"name of 255 bytes", test::RawEntry(255, std::string(255, 'n'), 1, Data("x")), true, NextEntry::EndOfRange, 1},
        {"data past the end, length known", test::RawEntry(1, "n", 0xFFFFFFFF, Data("x")), true, NextEntry::Damaged, 0},
        {"data past the end, length unknown", test::RawEntry(1, "n", 0xFFFFFFFF, Data("x")), false, NextEntry::Damaged,
         1},
        {"name past the end", test::RawEntry(200, "short", 1, {}), false, NextEntry::Damaged, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        VectorSource source(c.bytes, c.knowsLength);
        const Listed listed = ReadAll(source, 64);
        EXPECT_EQ(listed.end, c.end);
        EXPECT_EQ(listed.names.size(), c.entries);
    }
}

TEST(PackStream, HeaderRefusesWhatTheFormatCannotHold) {
    VectorSink sink;
    // Each refusal throws before anything is written, so the sink stays empty.
    EXPECT_THROW(WriteEntryHeader(sink, "", 1), std::length_error);
    EXPECT_THROW(WriteEntryHeader(sink, std::string(256, 'n'), 1), std::length_error);
    EXPECT_THROW(WriteEntryHeader(sink, "big", uint64_t{1} << 32), std::length_error);
    EXPECT_TRUE(sink.bytes.empty());
    WriteEntryHeader(sink, "big", 0xFFFFFFFF);
    // The largest accepted header is 4 bytes, the 3-byte name and 4 more bytes: 11 in all.
    EXPECT_EQ(sink.bytes.size(), 4u + 3u + 4u);
}

}  // namespace
}  // namespace kesh::pack
