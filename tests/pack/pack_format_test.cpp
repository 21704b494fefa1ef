// The pack's byte formats: entry walk limits, trailer, writer-to-reader round
// trips, the compressed form and the media strip, on packs built by code.
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "tests/pack/raw_entry.h"
#include "testkit/pack_reference.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns text into its bytes, with no terminating zero.
Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

using test::RawEntry;

// Holds one element per visited entry in each of the three lists, in walk order.
struct Seen {
    std::vector<std::string> names;
    std::vector<Bytes> data;
    std::vector<size_t> offsets;
};

// Records each entry and checks that its total size is the 8 header bytes plus its name and data.
// The visitor returns true so the walk goes on; for example "File3.DLL" with 3 data bytes totals 8
// + 9 + 3 = 20.
WalkEnd Walk(const Bytes& bytes, Seen& seen) {
    return WalkEntries(bytes.data(), bytes.size(), [&](const EntryView& e) {
        seen.names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
        seen.data.emplace_back(e.data, e.data + e.dataLength);
        seen.offsets.push_back(e.offset);
        EXPECT_EQ(e.totalSize, 8u + e.nameLength + e.dataLength);
        return true;
    });
}

TEST(PackWalk, RoundTripKeepsOrderNamesAndData) {
    std::vector<FileEntry> files;
    for (int i = 0; i < 29; ++i) {
        files.push_back({"File" + std::to_string(i) + ".DLL", Data(std::string(static_cast<size_t>(i), 'x'))});
    }
    // Places _virtual.dat before File0 to File28, so the pack holds 30 entries.
    files.insert(files.begin(), FileEntry{"_virtual.dat", Data("image")});
    const Bytes pack = WriteEntries(files);

    // Alone, the terminator is the last 4 bytes, which the walk does not
    // read; appended, the trailer follows it and the terminator is read.
    Seen alone;
    EXPECT_EQ(Walk(pack, alone), WalkEnd::EndOfRange);
    EXPECT_EQ(alone.names.size(), files.size());
    // Appends the pack after a 2-byte launcher, then drops the launcher, leaving the pack followed
    // by its trailer.
    const Bytes exe = AppendPack(Data("MZ"), pack, kModeRun, 0);
    const Bytes appended(exe.begin() + 2, exe.end());
    Seen seen;
    EXPECT_EQ(Walk(appended, seen), WalkEnd::Terminator);
    ASSERT_EQ(seen.names.size(), files.size());
    size_t offset = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(seen.names[i], files[i].name);
        EXPECT_EQ(seen.data[i], files[i].data);
        // Offsets count from the start of the range. _virtual.dat is at 0 and File0.DLL at 8 + 12
        // + 5 = 25.
        EXPECT_EQ(seen.offsets[i], offset);
        offset += 8 + files[i].name.size() + files[i].data.size();
    }
    // The entries plus a 4-byte terminator fill the whole written pack.
    EXPECT_EQ(offset + 4, pack.size());
}

TEST(PackWalk, LimitsAndTruncations) {
    const std::string n255(255, 'a'), n256(256, 'b');
    struct Case {
        const char* why;
        Bytes bytes;
        WalkEnd end;
        size_t entries;
    };
    // The first entry takes 8 + 1 + 2 = 11 bytes. The second entry would take 8 + 3 + 10 = 21
    // bytes but loses its last byte, so one entry is read before the damage.
    Bytes twoThenCut = RawEntry(1, "a", 2, Data("xy"));
    const Bytes second = RawEntry(3, "bcd", 10, Data("0123456789"));
    twoThenCut.insert(twoThenCut.end(), second.begin(), second.end() - 1);
    Bytes noTerminator = RawEntry(1, "a", 1, Data("x"));
    const Bytes tail = {1, 0, 0};  // 3 bytes left: ends the walk without reading
    noTerminator.insert(noTerminator.end(), tail.begin(), tail.end());
    // An entry with empty data (9 bytes) followed by five bytes. Five bytes are enough to start an
    // entry, but its declared 5-byte name has only one byte behind it.
    Bytes exactlyFiveLeft = RawEntry(1, "a", 0, {});
    const Bytes five = {5, 0, 0, 0, 'z'};
    exactlyFiveLeft.insert(exactlyFiveLeft.end(), five.begin(), five.end());

    // Together these cases fix the rule. With four bytes or fewer left, the walk ends without
    // reading. With five or more, it reads a length: zero ends the walk as Terminator, and more
    // than 255, or anything running past the range, is Damaged.
    const std::vector<Case> cases = {
        {"empty range", {}, WalkEnd::EndOfRange, 0},
        {"four bytes: nothing is read", {9, 0, 0, 0}, WalkEnd::EndOfRange, 0},
        {"terminator alone (five bytes)", {0, 0, 0, 0, 7}, WalkEnd::Terminator, 0},
        {"255-byte name is read", RawEntry(255, n255, 1, Data("d")), WalkEnd::EndOfRange, 1},
        {"256-byte name stops the walk", RawEntry(256, n256, 1, Data("d")), WalkEnd::Damaged, 0},
        {"huge name length", RawEntry(0xFFFFFFFFu, "abc", 0, {}), WalkEnd::Damaged, 0},
        {"name runs past the end", RawEntry(200, "short", 0, {}), WalkEnd::Damaged, 0},
        {"data runs past the end", RawEntry(1, "a", 100, Data("abc")), WalkEnd::Damaged, 0},
        {"data length 0xFFFFFFFF", RawEntry(1, "a", 0xFFFFFFFFu, Data("abc")), WalkEnd::Damaged, 0},
        {"name ends at the end: no data length", Bytes{2, 0, 0, 0, 'a', 'b'}, WalkEnd::Damaged, 0},
        {"second entry cut by one byte", twoThenCut, WalkEnd::Damaged, 1},
        {"no terminator, 3 bytes left", noTerminator, WalkEnd::EndOfRange, 1},
        {"5 bytes left are read as an entry", exactlyFiveLeft, WalkEnd::Damaged, 1},
    };
    for (const Case& c : cases) {
        Seen seen;
        EXPECT_EQ(Walk(c.bytes, seen), c.end) << c.why;
        EXPECT_EQ(seen.names.size(), c.entries) << c.why;
    }
}

TEST(PackWalk, VisitorStopsEarly) {
    const Bytes pack = WriteEntries({{"a", Data("1")}, {"b", Data("2")}, {"c", Data("3")}});
    int visits = 0;
    // The visitor returns false on its second call. The walk stops there and reports Terminator,
    // not Damaged or EndOfRange.
    const WalkEnd end = WalkEntries(pack.data(), pack.size(), [&](const EntryView&) { return ++visits < 2; });
    EXPECT_EQ(end, WalkEnd::Terminator);
    EXPECT_EQ(visits, 2);
}

TEST(PackTrailer, ReadsFieldsAndRefusesDamage) {
    const Bytes launcher = Data("MZlauncher");
    const Bytes pack = WriteEntries({{"_virtual.dat", Data("img")}});
    // The core value 0xCAFEBABE is only carried in the trailer, so the check below shows it is
    // read back unchanged.
    const Bytes exe = AppendPack(launcher, pack, kModeMediaExport, 0xCAFEBABE);
    Trailer t;
    ASSERT_EQ(ReadTrailer(exe.data(), exe.size(), t), Result::Ok);
    EXPECT_EQ(t.coreValue, 0xCAFEBABEu);
    EXPECT_EQ(t.magic, kMagic);
    EXPECT_EQ(t.mode, kModeMediaExport);
    // The pack starts right after the 10-byte launcher.
    EXPECT_EQ(t.packOffset, launcher.size());
    // The magic is stored as the bytes 4E 61 BC 00.
    EXPECT_EQ(Bytes(exe.end() - 12, exe.end() - 8), (Bytes{0x4E, 0x61, 0xBC, 0x00}));

    // Rewrites the last four bytes of the exe, which hold the pack offset.
    auto withOffset = [&](uint32_t offset) {
        Bytes b = exe;
        StoreU32(b.data() + b.size() - 4, offset);
        return b;
    };
    Bytes noMagic = exe;
    // Flips the low bit of the first magic byte.
    noMagic[noMagic.size() - 12] ^= 1;
    // A trailer with no launcher and no pack.
    const Bytes emptyPack = AppendPack({}, {}, 0, 0);
    struct Case {
        const char* why;
        Bytes bytes;
        Result result;
    };
    // Fifteen bytes are too short to hold a trailer. An offset equal to the trailer's start means
    // an empty pack. One byte further would make the pack overlap the trailer, so it is refused as
    // Damaged.
    const std::vector<Case> cases = {
        {"15 bytes", Bytes(15, 0), Result::NotAPack},
        {"no magic", noMagic, Result::NotAPack},
        {"offset at the trailer start", withOffset(static_cast<uint32_t>(exe.size() - 16)), Result::Ok},
        {"offset one past the trailer start", withOffset(static_cast<uint32_t>(exe.size() - 15)), Result::Damaged},
        {"offset past the end", withOffset(0xFFFFFFF0u), Result::Damaged},
        {"trailer alone, offset 0", emptyPack, Result::Ok},
    };
    for (const Case& c : cases) {
        Trailer seen;
        EXPECT_EQ(ReadTrailer(c.bytes.data(), c.bytes.size(), seen), c.result) << c.why;
    }
}

TEST(PackNames, LowerCaseTouchesOnlyAsciiLetters) {
    // '@' and '[' sit just before 'A' and just after 'Z', so they check both ends of the letter
    // range. The high bytes must come back unchanged.
    const uint8_t name[] = {'O', 'r', 'v', 'E', 'L', 0xC4, 0x80, 0xFF, 'Z', '@', '[', '\\'};
    const std::string lowered = LowerCaseName(name, sizeof(name));
    const uint8_t expected[] = {'o', 'r', 'v', 'e', 'l', 0xC4, 0x80, 0xFF, 'z', '@', '[', '\\'};
    EXPECT_EQ(lowered, std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
    EXPECT_TRUE(NameEqualsNoCase("Compress.DLL", kCompressorName));
    // The comparison ignores case but not length: one character fewer or one more fails.
    EXPECT_FALSE(NameEqualsNoCase("compress.dl", kCompressorName));
    EXPECT_FALSE(NameEqualsNoCase("compress.dllx", kCompressorName));
    const uint8_t withZero[] = {'a', 'b', 0, ':', 'c'};
    // The name ends at the first zero byte, whatever follows it.
    EXPECT_EQ(NameUpToZero(withZero, sizeof(withZero)), "ab");
}

TEST(PackNames, SafeAndMediaNames) {
    struct Case {
        std::string name;
        bool safe;
        bool media;
        bool exportable;
    };
    // Media names start with "media\" in any case; a forward slash does not count. A name is
    // exportable only if it is safe, a media name, and has something after the prefix. Parts equal
    // to ".." refuse a name, as do parts made only of dots and spaces, drive or stream colons, a
    // leading slash, an embedded zero, an empty name and device names. A lone "." part and doubled
    // backslashes are accepted.
    const std::vector<Case> cases = {
        {"_virtual.dat", true, false, false},
        {"media\\sounds\\a.wav", true, true, true},
        {"MEDIA\\A.PNG", true, true, true},
        {"media/a.png", true, false, false},
        {"media\\", true, true, false},
        {"mediafile.png", true, false, false},
        {"..\\evil.dll", false, false, false},
        {"media\\..\\..\\x.png", false, true, false},
        {"media\\..", false, true, false},
        {"a\\..", false, false, false},
        {"a/../b", false, false, false},
        {"C:\\x.txt", false, false, false},
        {"c:x.txt", false, false, false},
        {"a\\b:stream", false, false, false},
        {"\\x.txt", false, false, false},
        {"/x.txt", false, false, false},
        {"media\\\\x.png", true, true, true},
        {"media\\\\\\x.png", true, true, true},
        {"", false, false, false},
        {std::string("a\0b", 3), false, false, false},
        {"...\\x", false, false, false},
        {". .\\x", false, false, false},
        {".. \\x", false, false, false},
        {".\\x", true, false, false},
        {"a..b\\..c\\d..", true, false, false},
        {"media\\.hidden", true, true, true},
        // Devices: opening the name reaches the device, not a file.
        {"con.txt", false, false, false},
        {"media\\lpt1.png", false, true, false},
        {"media\\sounds\\nul", false, true, false},
        {"aux.dat", false, false, false},
        {"lpt9 .txt", false, false, false},
        {"com1\\x.txt", false, false, false},
        {"media\\console.png", true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
        EXPECT_EQ(IsMediaName(c.name), c.media) << c.name;
        EXPECT_EQ(IsExportableMediaName(c.name), c.exportable) << c.name;
    }
}

// Windows opens the device for these names whatever the folder or extension.
TEST(PackNames, DeviceNamesInAnyFolderWithOrWithoutExtension) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"con", true},
        {"CON", true},
        {"nul.txt", true},
        {"Aux.tar.gz", true},
        {"prn", true},
        {"com1", true},
        {"COM9.dat", true},
        {"lpt1", true},
        {"lpt9.x", true},
        {"media\\nul.wav", true},
        {"a\\b\\com3\\c.txt", true},
        {"media/con", true},
        {"nul .txt", true},
        {"con ", true},
        // The superscript digits are port numbers to Windows too: bytes of
        // code page 1252, or UTF-8 where that is the code page.
        {"COM\xB9", true},
        {"com\xB2.txt", true},
        {"media\\lpt\xB3.png", true},
        {"lpt\xC2\xB9", true},
        {"conin$", true},
        {"CONOUT$.log", true},
        {"com\xB4", false},
        {"com\xB9\xB9", false},
        {"conin", false},
        {"conout$x", false},
        {"com0", false},
        {"lpt10", false},
        {"com", false},
        {"console.txt", false},
        {"nul2.txt", false},
        {"xnul", false},
        {"media\\null.wav", false},
        {"icon.ico", false},
        {"a.con", false},
        {"_virtual.dat", false},
        {"", false},
    };
    // Device names are matched on any path part, with or without an extension or trailing spaces.
    // They cover con, prn, aux, nul, conin$, conout$ and com or lpt followed by one port digit.
    // com0, lpt10 and names that only contain a device name do not match.
    for (const auto& c : cases) EXPECT_EQ(IsDeviceName(c.name), c.device) << c.name;
}

TEST(PackWriter, RefusesWhatTheReaderCannotHold) {
    // The writer refuses an empty name and a 256-byte name, neither of which the walk would
    // accept. A 255-byte name is written and read back whole.
    EXPECT_THROW(WriteEntries({{"", Data("x")}}), std::length_error);
    EXPECT_THROW(WriteEntries({{std::string(256, 'n'), Data("x")}}), std::length_error);
    const Bytes ok = WriteEntries({{std::string(255, 'n'), Data("x")}});
    Seen seen;
    EXPECT_EQ(Walk(ok, seen), WalkEnd::EndOfRange);
    ASSERT_EQ(seen.names.size(), 1u);
    EXPECT_EQ(seen.names[0].size(), 255u);
}

TEST(PackCompressed, RoundTripAndDamage) {
    std::vector<FileEntry> files = {
        {"_virtual.dat", Data(std::string(5000, 'i'))}, {"OrvelCore.dll", Data("core")}, {"media\\a.png", Data("png")}};
    const Bytes dll = Data("MZ fake decompressor");
    // The fake compressor bytes are only stored, never loaded, so any bytes will do here.
    const Bytes pack = WriteCompressedEntries(dll, files);

    Seen seen;
    // The walk sees the compressor and then stops inside the stream or reads
    // garbage; only the first entry is defined.
    WalkEntries(pack.data(), pack.size(), [&](const EntryView& e) {
        seen.names.emplace_back(reinterpret_cast<const char*>(e.name), e.nameLength);
        seen.data.emplace_back(e.data, e.data + e.dataLength);
        // Records where the entry ends rather than where it starts; that end is where the stream
        // begins.
        seen.offsets.push_back(e.offset + e.totalSize);
        return false;
    });
    ASSERT_EQ(seen.names.size(), 1u);
    EXPECT_EQ(seen.names[0], kCompressorName);
    EXPECT_EQ(seen.data[0], dll);
    const size_t streamStart = seen.offsets[0];

    // Bytes after the stream (the terminator and trailer of an appended pack) are ignored.
    Bytes withTail(pack.begin() + static_cast<long>(streamStart), pack.end());
    // An empty launcher with a 4-byte zero pack gives a terminator followed by a trailer. These
    // are the bytes that follow the stream in an appended pack.
    const Bytes trailer = AppendPack({}, {0, 0, 0, 0}, 0, 7);
    withTail.insert(withTail.end(), trailer.begin(), trailer.end());
    Bytes expanded;
    ASSERT_TRUE(ExpandStream(withTail.data(), withTail.size(), expanded));
    // The stream expands to exactly the plain written form of the same files.
    EXPECT_EQ(expanded, WriteEntries(files));

    const Bytes stream(pack.begin() + static_cast<long>(streamStart), pack.end());
    Bytes damaged = stream;
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[damaged.size() - 1] ^= 0x55;  // the Adler-32 check catches what the inflater misses
    const Bytes truncated(stream.begin(), stream.end() - 5);
    const Bytes headerOnly(stream.begin(), stream.begin() + 2);
    struct Case {
        const char* why;
        Bytes bytes;
    };
    for (const Case& c : std::vector<Case>{{"damaged", damaged},
                                           {"truncated", truncated},
                                           {"header only", headerOnly},
                                           {"empty", {}},
                                           {"not zlib", Data("plain text, not a stream")}}) {
        // The output is filled beforehand, to show that a failed expansion empties it.
        Bytes out = {1, 2, 3};
        EXPECT_FALSE(ExpandStream(c.bytes.data(), c.bytes.size(), out)) << c.why;
        EXPECT_TRUE(out.empty()) << c.why;
    }
}

TEST(PackCompressed, ExpandsLargeOutputAcrossChunks) {
    Bytes big(300000);
    // 300000 bytes filled with the low byte of (i*7919) >> 5. The output is large enough to need
    // several output chunks.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 7919) >> 5);
    Bytes expanded;
    const Bytes stream = CompressStream(big);
    ASSERT_TRUE(ExpandStream(stream.data(), stream.size(), expanded));
    EXPECT_EQ(expanded, big);
    const Bytes empty = CompressStream({});
    // The output is filled beforehand, to show that a successful empty expansion replaces what was
    // there.
    expanded = {9};
    EXPECT_TRUE(ExpandStream(empty.data(), empty.size(), expanded));
    EXPECT_TRUE(expanded.empty());
}

// ---- the media strip -------------------------------------------------------

struct StripCase {
    const char* why;
    std::vector<FileEntry> files;
    std::vector<size_t> removed;  // indexes into files
};

TEST(MediaStrip, RemovesExactlyTheMediaEntries) {
    // Only exportable media entries are removed. "media\..\..\x.png" and "media\" are media names
    // but not exportable, so they stay in place.
    const std::vector<StripCase> cases = {
        {"no media", {{"_virtual.dat", Data("img")}, {"icon.ico", Data("ico")}}, {}},
        {"two media, apart",
         {{"_virtual.dat", Data("img")},
          {"media\\a.png", Data("png!")},
          {"x.fx", Data("fx")},
          {"media\\sounds\\b.wav", Data("wave")}},
         {1, 3}},
        {"two adjacent media entries",
         {{"_virtual.dat", Data("img")},
          {"Media\\A.png", Data("1")},
          {"MEDIA\\b.png", Data("22")},
          {"core.dll", Data("c")}},
         {1, 2}},
        {"media first and last", {{"media\\1", Data("a")}, {"x", Data("b")}, {"media\\2", Data("c")}}, {0, 2}},
        {"all media", {{"media\\1", Data("a")}, {"media\\2", Data("")}}, {0, 1}},
        {"unsafe media names stay",
         {{"media\\..\\..\\x.png", Data("evil")}, {"media\\", Data("e")}, {"media\\ok", Data("k")}},
         {2}},
    };
    const Bytes launcher = Data("MZ-this-is-the-launcher-image");
    for (const StripCase& c : cases) {
        const Bytes exe = AppendPack(launcher, WriteEntries(c.files), kModeMediaExport, 0x01020304);
        std::vector<FileEntry> kept;
        size_t removedBytes = 0;
        // Each removed entry frees 8 header bytes plus its name and data. The remaining entries
        // keep their order.
        for (size_t i = 0; i < c.files.size(); ++i) {
            bool removed = false;
            for (size_t r : c.removed) removed = removed || r == i;
            if (removed) {
                removedBytes += 8 + c.files[i].name.size() + c.files[i].data.size();
            } else {
                kept.push_back(c.files[i]);
            }
        }
        Bytes copy = exe;
        // Compacts the pack in place and returns the new length.
        const size_t size = StripMediaEntries(copy.data(), copy.size());
        copy.resize(size);
        EXPECT_EQ(size, exe.size() - removedBytes) << c.why;
        // After the strip, the buffer must equal a fresh pack of only the kept entries, in run
        // mode. The launcher, the pack offset and the core value stay unchanged.
        EXPECT_EQ(copy, AppendPack(launcher, WriteEntries(kept), kModeRun, 0x01020304)) << c.why;
    }
}

TEST(MediaStrip, NoMediaDiffersOnlyInTheModeBytes) {
    const Bytes exe = AppendPack(Data("MZ"), WriteEntries({{"a", Data("1")}}), 7, 9);
    Bytes copy = exe;
    ASSERT_EQ(StripMediaEntries(copy.data(), copy.size()), exe.size());
    size_t differing = 0;
    for (size_t i = 0; i < exe.size(); ++i) {
        if (exe[i] != copy[i]) {
            ++differing;
            // The one changed byte must lie in the mode field, the four bytes before the pack
            // offset.
            EXPECT_GE(i, exe.size() - 8);
            EXPECT_LT(i, exe.size() - 4);
        }
    }
    EXPECT_EQ(differing, 1u);  // mode 7 -> 0 changes one byte
    EXPECT_EQ(LoadU32(copy.data() + copy.size() - 8), 0u);
}

TEST(MediaStrip, DamagedInputStaysInsideTheBuffer) {
    const Bytes launcher = Data("MZ");
    // The entry declares 500 data bytes but carries five.
    Bytes cutEntry = RawEntry(9, "media\\a.p", 500, Data("short"));
    const Bytes exeCut = AppendPack(launcher, cutEntry, 1, 0);
    Bytes badOffset = AppendPack(launcher, WriteEntries({{"media\\a", Data("1")}}), 1, 0);
    // A pack offset far past the end of the buffer.
    StoreU32(badOffset.data() + badOffset.size() - 4, 0xFFFFFF00u);
    // A media entry whose data would swallow the trailer is not removed.
    Bytes intoTrailer = AppendPack(launcher, RawEntry(7, "media\\a", 16, Data("")), 1, 0);
    struct Case {
        const char* why;
        Bytes bytes;
    };
    for (const Case& c : std::vector<Case>{{"entry runs past the end", exeCut},
                                           {"pack offset past the end", badOffset},
                                           {"entry runs into the trailer", intoTrailer},
                                           {"ten bytes", Bytes(10, 0xAB)}}) {
        Bytes copy = c.bytes;
        const size_t size = StripMediaEntries(copy.data(), copy.size());
        EXPECT_EQ(size, c.bytes.size()) << c.why;
        // A buffer shorter than 16 bytes holds no trailer and must come back byte for byte. Longer
        // ones have only their mode zeroed.
        if (c.bytes.size() >= 16) {
            // Only the mode changes.
            EXPECT_EQ(LoadU32(copy.data() + copy.size() - 8), 0u) << c.why;
            // Puts the original mode back, so the full comparison below checks every other byte.
            StoreU32(copy.data() + copy.size() - 8, LoadU32(c.bytes.data() + c.bytes.size() - 8));
        }
        EXPECT_EQ(copy, c.bytes) << c.why;
    }
}

}  // namespace
}  // namespace kesh::pack
