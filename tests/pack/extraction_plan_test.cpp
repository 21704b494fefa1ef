// The portable halves of extraction, removal and the media copy: the folders
// that removal takes away and their order, the trailer read from the last 16
// bytes alone, and the media copy made from cut ranges equal to the strip made
// in place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/entry_stream.h"
#include "pack/extracted_folders.h"
#include "pack/media_cuts.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "tests/pack/raw_entry.h"
#include "testkit/pack_reference.h"

namespace kesh::pack {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ExtractedFolders, EveryFolderOnceDeepestFirst) {
    struct Case {
        const char* why;
        Names names;
        Names folders;
    };
    const Case cases[] = {
        {"no folders", {"_virtual.dat", "orvelcore.dll"}, {}},
        {"media only in nested folders", {"media\\a\\b\\c.bin"}, {"media\\a\\b", "media\\a", "media"}},
        {"shared parents once",
         {"media\\a.png", "media\\sounds\\b.wav", "media\\sounds\\c.wav", "fx\\x.fx"},
         {"media\\sounds", "media", "fx"}},
        {"slashes and doubled separators", {"a/b\\\\c.txt", "a\\b\\d.txt"}, {"a\\b", "a"}},
        {"a name ending in a separator names no file but its folders", {"x\\y\\"}, {"x\\y", "x"}},
        {"deeper folders of a later entry come first", {"a\\1.txt", "b\\c\\d\\2.txt"}, {"b\\c\\d", "b\\c", "a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldersDeepestFirst(c.names), c.folders) << c.why;
}

TEST(TrailerOfTail, ReadsAsTheWholeFileReader) {
    const Bytes exe = AppendPack(Data("MZ launcher"), WriteEntries({{"a", Data("x")}}), 1, 0x01020304);
    std::mt19937 random(3);
    for (int round = 0; round < 500; ++round) {
        Bytes bytes = exe;
        if (round > 0) bytes[bytes.size() - 1 - random() % 16] = static_cast<uint8_t>(random());
        if (round % 7 == 0) bytes.resize(random() % 20);
        Trailer whole, tail;
        const Result a = ReadTrailer(bytes.data(), bytes.size(), whole);
        const Result b = bytes.size() < kTrailerSize
                             ? ReadTrailerOfTail(nullptr, bytes.size(), tail)
                             : ReadTrailerOfTail(bytes.data() + bytes.size() - kTrailerSize, bytes.size(), tail);
        ASSERT_EQ(a, b);
        EXPECT_EQ(whole.packOffset, tail.packOffset);
        EXPECT_EQ(whole.mode, tail.mode);
        EXPECT_EQ(whole.coreValue, tail.coreValue);
    }
}

// The copy as the launcher streams it: the bytes before the trailer less the
// cut ranges, then the trailer with its mode set to 0.
Bytes StreamedCopy(const Bytes& exe, size_t piece) {
    if (exe.size() < kTrailerSize) return exe;
    std::vector<ByteRange> cuts;
    const size_t bodyEnd = exe.size() - kTrailerSize;
    // As the strip does: the pack offset is taken whether or not the magic is there.
    const uint32_t packOffset = LoadU32(exe.data() + exe.size() - 4);
    if (packOffset <= bodyEnd) {
        // Every media file written: the strip in place takes out every exportable entry.
        MediaCutFinder finder(packOffset, [](uint64_t) { return true; });
        EntryStream stream(finder);
        for (size_t at = packOffset; at < bodyEnd; at += piece) {
            stream.Feed(exe.data() + at, std::min(piece, bodyEnd - at));
        }
        stream.Finish();
        cuts = finder.Cuts();
    }
    Bytes copy;
    for (const ByteRange& r : KeptRanges(bodyEnd, cuts)) {
        copy.insert(copy.end(), exe.begin() + static_cast<long>(r.offset),
                    exe.begin() + static_cast<long>(r.offset + r.length));
    }
    copy.insert(copy.end(), exe.end() - kTrailerSize, exe.end());
    for (size_t i = 0; i < 4; ++i) copy[copy.size() - 8 + i] = 0;
    return copy;
}

TEST(MediaCuts, StreamedCopyEqualsTheStripInPlace) {
    const Bytes launcher = Data("MZ the launcher's own image");
    const Bytes media = WriteEntries({{"_virtual.dat", Data("img")},
                                      {"media\\a.png", Data("png")},
                                      {"MEDIA\\sounds\\b.wav", Data("wav!")},
                                      {"media\\..\\evil", Data("stays")},
                                      {"icon.ico", Data("ico")},
                                      {"media\\c", {}}});
    Bytes cut = AppendPack(launcher, media, 1, 5);
    cut.erase(cut.end() - 30, cut.end() - 16);  // an entry cut short before the trailer
    Bytes damaged = AppendPack(launcher, media, 1, 5);
    damaged[damaged.size() - 4] = 0xFF;  // pack offset past the end
    Bytes noMagic = AppendPack(launcher, media, 1, 5);
    noMagic[noMagic.size() - 12] = 0;
    const Bytes cases[] = {AppendPack(launcher, media, 1, 5),
                           AppendPack(launcher, WriteEntries({}), 1, 0),
                           cut,
                           damaged,
                           noMagic,
                           Data("short")};
    for (const Bytes& exe : cases) {
        Bytes stripped = exe;
        stripped.resize(StripMediaEntries(stripped.data(), stripped.size()));
        for (const size_t piece : {1, 3, 7, 64, 4096}) EXPECT_EQ(StreamedCopy(exe, piece), stripped) << piece;
    }
}

}  // namespace
}  // namespace kesh::pack
