/*
 * Reads a game file's pack into a PackView and records what in it the launcher would refuse or
 * mishandle. ReadPackView first finds the pack's bounds: where a signed image's pack ends, then
 * the trailer, then an integrity record and a seal. WalkInto then lists the entries, stopping
 * after a leading compressor entry; for a compressed pack, the stream after that entry is expanded
 * and walked again. The Check functions append problems and warnings to the same view.
 * ForEachEntryData later reads entry data again, straight from the file for stored entries and by
 * expanding the stream once more for compressed ones.
 */
#include "tools/keshpack/game/pack_view.h"

#include <set>

#include "common/byte_cursor.h"
#include "common/printable_text.h"
#include "pack/signed_image.h"
#include "tools/keshpack/system/code_page.h"
#include "tools/keshpack/checks/entry_name_rules.h"

namespace kesh::keshpack {

namespace {

// Duplicate detection and FindEntry both go through this one rule, so they judge names alike.
std::string Lower(const std::string& name) {
    return pack::LowerCaseName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

bool IsCompressor(const std::string& name) { return pack::NameEqualsNoCase(Lower(name), pack::kCompressorName); }

// The data of the current entry of an entry stream, as a source.
class EntryData : public pack::ByteSource {
public:
    // Each read pulls from whatever entry the reader is on, so an EntryData serves one entry only;
    // the next call to Next moves it on.
    explicit EntryData(pack::EntryReader& entries) : m_entries(entries) {}
    size_t Read(uint8_t* data, size_t size) override { return m_entries.ReadData(data, size); }

private:
    pack::EntryReader& m_entries;
};

// Tells how a walk ended and where, as an offset within the source that was walked.
struct WalkResult {
    pack::NextEntry end = pack::NextEntry::EndOfRange;
    uint64_t next = 0;  // offset of the entry that ended the walk
};

// Walks entries of one source into the view; stops after a first
// "compress.dll" when asked. The file offset of each entry's data is
// recorded when the source is the file itself (dataBase != kUnknownLength).
WalkResult WalkInto(pack::ByteSource& source, bool stopAfterCompressor, uint64_t dataBase, PackView& view) {
    pack::EntryReader entries(source);
    WalkResult result;
    pack::StreamEntry entry;
    for (;;) {
        result.end = entries.Next(entry);
        // next takes the offset that Next reported even when the walk ends without an entry;
        // CheckEnd uses it to measure what is left.
        result.next = entry.offset;
        if (result.end != pack::NextEntry::Entry) return result;
        PackEntry listed;
        listed.name = entry.name;
        listed.size = entry.dataLength;
        listed.offset = entry.offset;
        // After Next, Offset() is where this entry's data starts in the source, so adding the
        // pack's file offset gives its place in the file; an expanded stream has no such place.
        if (dataBase != pack::kUnknownLength) listed.dataOffset = dataBase + entries.Offset();
        // Only the first entry can stop the walk; a compressor name later on is listed like any
        // other entry.
        const bool stop = stopAfterCompressor && view.entries.empty() && IsCompressor(listed.name);
        view.entries.push_back(std::move(listed));
        if (stop) {
            // The walk then ends just past the compressor's data, which is where the compressed
            // stream begins.
            result.next = entries.Offset() + entry.dataLength;
            return result;
        }
    }
}

void CheckEnd(InputFile& file, const WalkResult& walk, PackView& view) {
    // A damaged entry ends the checks here; nothing after it is measured.
    if (walk.end == pack::NextEntry::Damaged) {
        view.problems.push_back("the entry at offset " + std::to_string(walk.next) +
                                " of the pack is damaged: its name is 256 bytes or longer, or its name or data run "
                                "past the end");
        return;
    }
    // left is what lies between the walk's end and the pack's end: a 1000-byte pack range whose
    // walk stopped at 996 leaves 4.
    const uint64_t left = view.packEnd - view.packBegin - walk.next;
    bool hasTerminator = walk.end == pack::NextEntry::Terminator;
    // When the walk reported no terminator but exactly a terminator's room remains, the four bytes
    // there are read directly, and they count as a terminator if they hold zero.
    if (!hasTerminator && left == pack::kTerminatorSize) {
        uint8_t field[4];
        hasTerminator = file.ReadAt(view.packBegin + walk.next, field, 4) == 4 && LoadU32(field) == 0;
    }
    // The terminator check and the check for spare bytes apply only to an appended pack; for a
    // pack file they are skipped.
    if (!view.appended) return;
    // after counts the bytes past the terminator: left equal to kTerminatorSize plus 6 gives 6.
    const uint64_t after = hasTerminator ? left - pack::kTerminatorSize : left;
    if (!hasTerminator) {
        view.problems.push_back("the pack has no terminator after its last entry");
    } else if (after != 0) {
        view.problems.push_back("the pack holds " + std::to_string(after) +
                                " bytes between its terminator and the trailer");
    }
}

void CheckNames(uint32_t codePage, PackView& view) {
    std::set<std::string> seen;
    for (size_t i = 0; i < view.entries.size(); ++i) {
        const std::string& name = view.entries[i].name;
        // The label shows the name decoded in the code page, so each problem names the entry as a
        // player would see it.
        const std::string label = "entry " + std::to_string(i) + " \"" + DisplayName(name, codePage) + "\"";
        if (name.find('\0') != std::string::npos) {
            view.problems.push_back(label + " has a zero byte in its name; the launcher would cut the name there");
        }
        // Only the part before a zero byte is judged below, since that is the part the launcher
        // would write.
        const std::string upToZero = pack::NameUpToZero(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        // The file system judges the characters; bytes that do not decode are judged as they are.
        std::string characters;
        if (!DecodeFromCodePage(upToZero, codePage, characters)) characters = upToZero;
        const std::string fault = FileSystemNameFault(characters);
        // At most one name fault is reported per entry, in this order: characters, leaving the
        // folder, device names, then length, which is only a warning.
        if (!fault.empty()) {
            view.problems.push_back(label + " " + fault + "; the launcher cannot write it");
        } else if (!pack::StaysInFolder(upToZero)) {
            view.problems.push_back(label + " has a name that leaves the work folder; the launcher will not write it");
        } else if (pack::IsDeviceName(upToZero)) {
            view.problems.push_back(label + " names a Windows device; the launcher cannot write it as a file");
        } else if (NameTooLongForTemp(upToZero)) {
            view.warnings.push_back(label + " is too long: below a player's temp folder such as " + kTypicalWorkFolder +
                                    " its path passes " + std::to_string(kLongestPath) +
                                    " characters, and the launcher will not write it");
        }
        // Duplicates are judged on the whole stored name after Lower, including any bytes past a
        // zero.
        if (!seen.insert(Lower(name)).second) {
            view.problems.push_back(label + " has the same name as an earlier entry; the later one overwrites it");
        }
    }
}

void CheckGame(InputFile& file, PackView& view) {
    // The limit applies to the whole file on disk, including the launcher part and the trailer.
    if (view.fileSize > kLargestGame) {
        view.problems.push_back("the file is " + std::to_string(view.fileSize) +
                                " bytes: the launcher can run games of at most " + std::to_string(kLargestGame) +
                                " bytes (its offsets are 32-bit)");
    }
    if (view.expandedBytes > kLargestGame) {
        view.problems.push_back("the compressed pack expands to " + std::to_string(view.expandedBytes) +
                                " bytes: the launcher can hold at most " + std::to_string(kLargestGame));
    }
    // This combination is checked only for an appended pack, because only an appended pack has a
    // trailer mode.
    if (view.compressed && view.appended && view.trailer.mode == pack::kModeMediaExport) {
        view.problems.push_back(
            "the pack is compressed and its mode is media export: the game can only show \"Cannot Install "
            "Compressed Files\"");
    }
    // A trailer right before the pack: the launcher part is itself a game.
    uint8_t before[pack::kTrailerSize];
    pack::Trailer inner;
    // Reads the trailer-sized block that ends where the pack begins; any result but NotAPack,
    // including a damaged trailer, counts as a game built inside another.
    if (view.appended && view.trailer.packOffset >= pack::kTrailerSize &&
        file.ReadAt(view.trailer.packOffset - pack::kTrailerSize, before, sizeof before) == sizeof before &&
        pack::ReadTrailer(before, sizeof before, inner) != pack::Result::NotAPack) {
        view.problems.push_back("the launcher part already carries a pack of its own: the game was built from a game");
    }
}

// An integrity record at the pack's end (before the trailer, or at the end
// of a pack file), and a seal before it: the pack's entries end where they
// begin.
void FindRecord(InputFile& file, PackView& view) {
    // The record is looked for together with the terminator that comes before it, both at the
    // pack's current end.
    constexpr size_t kTail = pack::kTerminatorSize + pack::kIntegrityRecordSize;
    uint8_t tail[kTail];
    // When the pack is too small, the read falls short, or there is no record, the view is left
    // unchanged.
    if (view.packEnd < view.packBegin + kTail || file.ReadAt(view.packEnd - kTail, tail, kTail) != kTail ||
        !pack::ReadIntegrityRecord(tail, view.record)) {
        return;
    }
    view.hasRecord = true;
    view.recordOffset = view.packEnd - pack::kIntegrityRecordSize;
    // The entries end where the record begins; the terminator before the record stays inside the
    // range, so CheckEnd still finds it.
    view.packEnd = view.recordOffset;
    uint8_t sealed[pack::kSealedEndSize];
    // The sealed end is the last kSealedEndSize bytes up to the end of the record, and it is
    // checked only when it lies wholly at or after the pack's start.
    if (view.recordOffset + pack::kIntegrityRecordSize >= view.packBegin + sizeof sealed &&
        file.ReadAt(view.recordOffset + pack::kIntegrityRecordSize - sizeof sealed, sealed, sizeof sealed) ==
            sizeof sealed &&
        pack::IsSealedEnd(sealed)) {
        view.sealed = true;
        // A sealed pack's entries end kSealedGap bytes before the record.
        view.packEnd = view.recordOffset - pack::kSealedGap;
    }
}

}  // namespace

bool NameTooLongForTemp(const std::string& storedName) {
    // sizeof counts the array's closing zero, hence the minus 1; the stored name counts in bytes,
    // not in decoded characters.
    return sizeof(kTypicalWorkFolder) - 1 + storedName.size() > kLongestPath;
}

void ReadPackView(InputFile& file, uint32_t codePage, PackView& view) {
    // Resetting first means nothing from an earlier read survives, and an early return leaves the
    // other fields at their defaults.
    view = PackView{};
    view.fileSize = file.Size();
    // A signed game's pack ends before the certificate table and its padding.
    const uint64_t packEnd =
        pack::InspectSignedImage(view.fileSize, [&](uint64_t offset, uint8_t* dest, size_t length) {
            return file.ReadAt(offset, dest, length) == length;
        }).packEnd;
    view.packEnd = packEnd;
    // A file shorter than a trailer cannot carry one, and it is walked as a pack without a
    // trailer.
    if (packEnd >= pack::kTrailerSize) {
        uint8_t tail[pack::kTrailerSize];
        file.ReadAt(packEnd - pack::kTrailerSize, tail, sizeof tail);
        // The trailer reader checks the offset against the size it is given.
        pack::Trailer trailer;
        const pack::Result read = pack::ReadTrailer(tail, sizeof tail, trailer);
        // Any result other than NotAPack, a damaged trailer included, makes the game appended.
        if (read != pack::Result::NotAPack) {
            view.appended = true;
            view.trailer = trailer;
            // An offset past the trailer's start leaves no range to walk, so the view ends with
            // this problem and no entries.
            if (trailer.packOffset > packEnd - pack::kTrailerSize) {
                view.problems.push_back("the trailer's pack offset " + std::to_string(trailer.packOffset) +
                                        " lies past the start of the trailer (file size " +
                                        std::to_string(view.fileSize) + ")");
                return;
            }
            view.packBegin = trailer.packOffset;
            view.packEnd = packEnd - pack::kTrailerSize;
        }
    }
    // FindRecord can move packEnd, so it must run before the walk's range is fixed.
    FindRecord(file, view);

    FileRange range(file, view.packBegin, view.packEnd);
    // Passing packBegin as dataBase turns each entry's dataOffset into a file offset.
    const WalkResult walk = WalkInto(range, true, view.packBegin, view);
    // The pack is compressed only when the compressor is the first entry and the walk stopped
    // right after its data: an entry at offset 0 with a 12-byte name and 1000 bytes of data needs
    // next to be 0 + 8 + 12 + 1000 = 1020.
    view.compressed = !view.entries.empty() && IsCompressor(view.entries[0].name) &&
                      walk.next == view.entries[0].offset + 8 + view.entries[0].name.size() + view.entries[0].size;
    if (!view.compressed) {
        // A file counts as having no pack only with no trailer, no entries, and a damaged first
        // entry; any other file gets the full checks.
        view.noPack = !view.appended && view.entries.empty() && walk.end == pack::NextEntry::Damaged;
        if (view.noPack) return;
        CheckEnd(file, walk, view);
        CheckNames(codePage, view);
        CheckGame(file, view);
        return;
    }

    // The compressed stream starts where the walk stopped, just past the compressor's data.
    view.streamBegin = view.packBegin + walk.next;
    // The terminator before a record is not the stream's.
    view.compressedBytes = view.packEnd - view.streamBegin - (view.hasRecord ? pack::kTerminatorSize : 0);
    FileRange stream(file, view.streamBegin, view.packEnd);
    pack::ExpandedSource expanded(stream);
    // kUnknownLength leaves the expanded entries without file offsets; ForEachEntryData reaches
    // them by expanding the stream again.
    const WalkResult inner = WalkInto(expanded, false, pack::kUnknownLength, view);
    view.blockStream = expanded.IsBlockStream();
    // Skipping reads through whatever the walk left, so Produced counts the full expanded size and
    // Damaged and Ended describe the whole stream.
    expanded.Skip(~uint64_t{0});  // to the stream's end: its size and its soundness
    view.expandedBytes = expanded.Produced();
    // Only one of the two problems is reported, and damage to the stream takes precedence over a
    // damaged inner entry.
    if (expanded.Damaged() || !expanded.Ended()) {
        view.problems.push_back("the compressed part after \"compress.dll\" is damaged or cut short");
    } else if (inner.end == pack::NextEntry::Damaged) {
        view.problems.push_back("the entry at offset " + std::to_string(inner.next) +
                                " of the expanded pack is damaged: its name is 256 bytes or longer, or its name or "
                                "data run past the end");
    }
    // The name and size checks cover both the compressor and the expanded entries, since all of
    // them sit in view.entries.
    CheckNames(codePage, view);
    CheckGame(file, view);
}

void ForEachEntryData(InputFile& file, const PackView& view,
                      const std::function<void(size_t index, pack::ByteSource& data)>& visit) {
    // Stored entries are read in place through their dataOffset; in a compressed pack, this
    // applies only to entry 0, the compressor.
    const size_t direct = view.compressed ? 1 : view.entries.size();
    for (size_t i = 0; i < direct; ++i) {
        FileRange data(file, view.entries[i].dataOffset, view.entries[i].dataOffset + view.entries[i].size);
        visit(i, data);
    }
    if (!view.compressed) return;
    FileRange stream(file, view.streamBegin, view.packEnd);
    pack::ExpandedSource expanded(stream);
    // A single reader walks the expanded stream, so its entries stay in step with view.entries
    // from index 1; if the stream yields fewer entries than were listed, the visits end early.
    pack::EntryReader entries(expanded);
    pack::StreamEntry entry;
    for (size_t i = 1; i < view.entries.size(); ++i) {
        if (entries.Next(entry) != pack::NextEntry::Entry) return;
        // data is valid only during this visit, because the next call to Next moves the reader on.
        EntryData data(entries);
        visit(i, data);
    }
}

bool ReadWhole(pack::ByteSource& data, uint64_t size, uint64_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // When the entry is over the limit, the result is false and bytes stays empty, so the caller
    // gets no partial data.
    if (size > limit) return false;
    bytes.resize(static_cast<size_t>(size));
    // A zero-size entry reads nothing and counts as whole.
    const size_t got = size == 0 ? 0 : data.Read(bytes.data(), bytes.size());
    bytes.resize(got);
    // A short read keeps what arrived and returns false.
    return got == size;
}

const PackEntry* FindEntry(const PackView& view, const std::string& name) {
    for (const PackEntry& entry : view.entries) {
        // Both sides go through Lower before the comparison; when names repeat, the first match in
        // table order wins.
        if (pack::NameEqualsNoCase(Lower(entry.name), Lower(name).c_str())) return &entry;
    }
    return nullptr;
}

std::string DisplayName(const std::string& stored, uint32_t codePage) {
    std::string decoded;
    // Names that decode are shown as printable UTF-8; names that do not decode fall back to
    // PrintableText on the raw bytes.
    if (DecodeFromCodePage(stored, codePage, decoded)) return PrintableUtf8Text(decoded);
    return PrintableText(stored);
}

}  // namespace kesh::keshpack
