// The media export's copy of the executable, planned from its bytes: which
// ranges of the executable it takes, in order, and the trailer that closes
// it. The copy loses the media entries that were written beside it and keeps
// every other byte of the program and its pack, with the trailer's mode set
// back to run. A signed executable's copy also loses what the signer added
// after the pack (its padding and certificate table), and its security
// directory is cleared: the signature could no longer hold. An integrity
// record (pack/integrity_record.h) is left out too, for the copy's pack is
// another: the writer puts a record of the copy's own in its place.
//
// Portable: the executable is read through a caller's function and every
// read is checked against its size, since the file is outside input.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/media_cuts.h"
#include "pack/pack_format.h"
#include "pack/signed_image.h"

namespace kesh::pack {

struct CopyPiece {
    uint64_t offset = 0;  // in the executable
    uint64_t length = 0;
    bool zeros = false;  // length zero bytes instead of the executable's
};

struct StrippedCopyPlan {
    // The copy is these pieces, then a new integrity record when hasRecord,
    // then the trailer when hasTrailer.
    std::vector<CopyPiece> pieces;
    // Where the pack begins, in the executable and in the copy alike.
    uint64_t packOffset = 0;
    // The executable's pack carries an integrity record, left out of pieces.
    bool hasRecord = false;
    bool hasTrailer = false;
    uint8_t trailer[kTrailerSize] = {};
    // The signer's padding and certificate table are left out and the
    // security directory's entry is written as zeros.
    bool dropsCertificateTable = false;
    // False when the executable could not be read where the plan needed it:
    // no copy should be written from a plan that is not whole.
    bool complete = true;
};

// written: whether the media entry whose data begins at a file offset was
// written as a file (see MediaCutFinder). An executable of fewer than 16
// bytes (to its pack's end) is copied as it is. The pack offset is taken
// from the trailer as it stands, magic or not; one that points past the
// trailer cuts nothing.
StrippedCopyPlan PlanStrippedCopy(uint64_t fileSize, const ReadAtFunction& readAt,
                                  const MediaCutFinder::WrittenFunction& written);

// The pieces that copy [0, end) without the cuts (in order, inside it), with
// the bytes of blank, wherever they fall in what is kept, as zeros.
std::vector<CopyPiece> CopyPieces(uint64_t end, const std::vector<ByteRange>& cuts, const ByteRange& blank);

}  // namespace kesh::pack
