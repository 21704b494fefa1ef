/*
 * Plans the media export's copy of an executable. It finds where the pack ends (before a
 * certificate table that ends the file, else at the file's end), reads the trailer just before
 * that point and walks the pack's entries to collect the media cuts. It then turns the kept ranges
 * into pieces, with the security directory's entry written as zeros. A failed read clears complete
 * instead of throwing.
 */
#include "pack/stripped_copy.h"

#include "common/byte_cursor.h"
#include "pack/entry_stream.h"
#include "pack/integrity_record.h"

namespace kesh::pack {

namespace {

// Bounds what the walk holds of the executable at once.
constexpr size_t kWalkPiece = 4096;

// The media entries of [packOffset, bodyEnd) to cut; false when a read failed.
bool FindCuts(uint64_t packOffset, uint64_t bodyEnd, const ReadAtFunction& readAt,
              const MediaCutFinder::WrittenFunction& written, std::vector<ByteRange>& cuts) {
    MediaCutFinder finder(packOffset, written);
    EntryStream stream(finder);
    uint8_t piece[kWalkPiece];
    bool readAll = true;
    // The walk stops at bodyEnd or as soon as the entry stream says it has ended, so bytes after
    // the pack's last entry are never read.
    for (uint64_t at = packOffset; at < bodyEnd && !stream.Ended();) {
        const size_t length = bodyEnd - at < kWalkPiece ? static_cast<size_t>(bodyEnd - at) : kWalkPiece;
        if (!readAt(at, piece, length)) {
            readAll = false;
            break;
        }
        stream.Feed(piece, length);
        at += length;
    }
    // Finish runs even after a failed read, so the cuts reflect every byte that was fed.
    stream.Finish();
    cuts = finder.Cuts();
    return readAll;
}

void AddPiece(std::vector<CopyPiece>& pieces, uint64_t offset, uint64_t length, bool zeros) {
    if (length != 0) pieces.push_back({offset, length, zeros});
}

// One kept range, split where it meets blank.
void AddKept(std::vector<CopyPiece>& pieces, const ByteRange& kept, const ByteRange& blank) {
    const uint64_t end = kept.offset + kept.length;
    const uint64_t blankEnd = blank.offset + blank.length;
    // No overlap: the kept range goes out whole. Otherwise, for kept [100,200) and blank [150,158)
    // the pieces are [100,150), eight zeros at 150, and [158,200); AddPiece drops any empty piece.
    if (blank.length == 0 || blankEnd <= kept.offset || blank.offset >= end) {
        AddPiece(pieces, kept.offset, kept.length, false);
        return;
    }
    const uint64_t from = blank.offset > kept.offset ? blank.offset : kept.offset;
    const uint64_t to = blankEnd < end ? blankEnd : end;
    AddPiece(pieces, kept.offset, from - kept.offset, false);
    AddPiece(pieces, from, to - from, true);
    AddPiece(pieces, to, end - to, false);
}

}  // namespace

std::vector<CopyPiece> CopyPieces(uint64_t end, const std::vector<ByteRange>& cuts, const ByteRange& blank) {
    std::vector<CopyPiece> pieces;
    // A blank range that wraps around is no range at all.
    const ByteRange checked = blank.offset + blank.length < blank.offset ? ByteRange{} : blank;
    for (const ByteRange& kept : KeptRanges(end, cuts)) AddKept(pieces, kept, checked);
    return pieces;
}

StrippedCopyPlan PlanStrippedCopy(uint64_t fileSize, const ReadAtFunction& readAt,
                                  const MediaCutFinder::WrittenFunction& written) {
    StrippedCopyPlan plan;
    const SignedImage image = InspectSignedImage(fileSize, readAt);
    // Everything from the pack's end on is the signer's; without a table
    // that ends the file the pack's end is the file's.
    const uint64_t end = image.hasCertificateTable && image.tableEndsFile ? image.packEnd : fileSize;
    // The blank is the security directory's 8-byte entry, only when the signer's part is dropped.
    plan.dropsCertificateTable = end < fileSize;
    ByteRange blank;
    if (plan.dropsCertificateTable) blank = {image.directoryOffset, 8};
    // Too short to hold a trailer: copied as it is, with no cuts.
    if (end < kTrailerSize) {
        plan.pieces = CopyPieces(end, {}, blank);
        return plan;
    }
    const uint64_t bodyEnd = end - kTrailerSize;
    if (!readAt(bodyEnd, plan.trailer, kTrailerSize)) {
        plan.complete = false;
        return plan;
    }
    plan.hasTrailer = true;
    std::vector<ByteRange> cuts;
    // Trailer bytes 12..15, taken without checking the magic.
    const uint64_t packOffset = LoadU32(plan.trailer + 12);
    plan.packOffset = packOffset;
    // A pack offset past bodyEnd leaves cuts empty.
    if (packOffset <= bodyEnd && !FindCuts(packOffset, bodyEnd, readAt, written, cuts)) plan.complete = false;
    // The trailer is patched only in the plan's copy.
    StoreU32(plan.trailer + 8, kModeRun);
    uint8_t tail[kTerminatorSize + kIntegrityRecordSize];
    IntegrityRecord record;
    // A record needs room for the terminator and itself between packOffset and the trailer.
    plan.hasRecord = packOffset <= bodyEnd && bodyEnd - packOffset >= sizeof tail &&
                     readAt(bodyEnd - sizeof tail, tail, sizeof tail) && ReadIntegrityRecord(tail, record);
    // Ending the pieces before the record leaves it out of the copy.
    plan.pieces = CopyPieces(plan.hasRecord ? bodyEnd - kIntegrityRecordSize : bodyEnd, cuts, blank);
    return plan;
}

}  // namespace kesh::pack
