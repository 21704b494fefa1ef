/*
 * Computes and checks CRC-32C values over byte ranges of a file that holds a pack. CrcOfRange
 * reads a range in kCopyPiece-sized pieces and carries the CRC from one piece into the next.
 * ComputeIntegrityRecord uses it for the whole pack and, for a compressed pack, for the prefix
 * that ends where its first entry ends. CheckIntegrity recomputes the same two ranges from a
 * PackView and puts each mismatch into words, with the computed and recorded values in hex.
 */
#include "tools/keshpack/game/integrity.h"

#include <cstdio>

#include "pack/crc32c.h"

namespace kesh::keshpack {

namespace {

// Eight upper-case hex digits after 0x, so 255 becomes 0x000000FF; the 10 characters and the
// terminator fit in 16.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

uint32_t CrcOfRange(InputFile& file, uint64_t begin, uint64_t end) {
    std::vector<uint8_t> piece(kCopyPiece);
    uint32_t crc = 0;
    // The last piece is cut to what remains of the range; an empty or inverted range reads nothing
    // and returns 0.
    for (uint64_t at = begin; at < end;) {
        const size_t want = end - at < piece.size() ? static_cast<size_t>(end - at) : piece.size();
        const size_t got = file.ReadAt(at, piece.data(), want);
        if (got != want) throw FileError("cannot read " + Quote(file.Path()) + ": it ends before its pack does");
        crc = pack::Crc32c(crc, piece.data(), got);
        at += got;
    }
    return crc;
}

pack::IntegrityRecord ComputeIntegrityRecord(InputFile& file, uint64_t packBegin, uint64_t packEnd,
                                             uint64_t compressorEnd) {
    pack::IntegrityRecord record;
    record.packCrc = CrcOfRange(file, packBegin, packEnd);
    if (compressorEnd != 0) record.compressorCrc = CrcOfRange(file, packBegin, compressorEnd);
    return record;
}

std::vector<std::string> CheckIntegrity(InputFile& file, const PackView& view) {
    std::vector<std::string> problems;
    if (!view.hasRecord) return problems;
    // The checked range stops at the record's offset, so the record's own bytes never feed the CRC
    // it holds.
    const uint32_t packCrc = CrcOfRange(file, view.packBegin, view.recordOffset);
    if (packCrc != view.record.packCrc) {
        problems.push_back("the pack does not match its integrity record (CRC-32C " + Hex32(packCrc) + ", recorded " +
                           Hex32(view.record.packCrc) +
                           "): the file is damaged; the launcher refuses it. Copy or download it again, or build "
                           "it again");
    }
    // Only a compressed pack with at least one entry gets this second check; its range runs from
    // the pack start to the end of entry 0's data, the same range compressorEnd marks at build
    // time.
    if (view.compressed && !view.entries.empty()) {
        const PackEntry& compressor = view.entries[0];
        const uint64_t end = compressor.dataOffset + compressor.size;
        const uint32_t compressorCrc = CrcOfRange(file, view.packBegin, end);
        if (compressorCrc != view.record.compressorCrc) {
            problems.push_back("\"compress.dll\" does not match the integrity record (CRC-32C " + Hex32(compressorCrc) +
                               ", recorded " + Hex32(view.record.compressorCrc) + "): the launcher will not load it");
        }
    }
    return problems;
}

}  // namespace kesh::keshpack
