/*
 * The finder records each whole media entry that was written beside the copy as a file range,
 * header included. KeptRanges then turns those cuts into the ranges left to copy.
 */
#include "pack/media_cuts.h"

namespace kesh::pack {

bool MediaCutFinder::BeginEntry(const EntryHeader& header) {
    // The name as the reader sees it: up to a zero byte, case kept.
    m_current.offset = m_base + header.offset;
    // Data follows 8 header bytes and the name: at file offset 100 with a 10-byte name, the data
    // starts at 118.
    const uint64_t dataOffset = m_current.offset + 8 + header.nameLength;
    m_currentIsMedia =
        IsExportableMediaName(NameUpToZero(header.name, header.nameLength)) && m_written && m_written(dataOffset);
    m_current.length = 8 + static_cast<uint64_t>(header.nameLength) + header.dataLength;
    return true;
}

bool MediaCutFinder::EndEntry() {
    if (m_currentIsMedia) m_cuts.push_back(m_current);
    return true;
}

std::vector<ByteRange> KeptRanges(uint64_t end, const std::vector<ByteRange>& cuts) {
    std::vector<ByteRange> kept;
    uint64_t at = 0;
    for (const ByteRange& cut : cuts) {
        // The first cut that is out of order or past end ends the loop, so everything from there
        // on is kept whole.
        if (cut.offset < at || cut.offset > end || cut.length > end - cut.offset) break;
        if (cut.offset > at) kept.push_back({at, cut.offset - at});
        at = cut.offset + cut.length;
    }
    if (at < end) kept.push_back({at, end - at});
    return kept;
}

}  // namespace kesh::pack
