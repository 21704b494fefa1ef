// The media export's copy without a whole-file buffer: which byte ranges of
// the executable its pack loses. Fed the pack's bytes in pieces, the finder
// marks the media entries that the copy loses (the exportable ones, see
// IsExportableMediaName) and that were written beside the copy, so that the copy can be written by streaming the
// executable and skipping those ranges. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pack/entry_stream.h"

namespace kesh::pack {

struct ByteRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Feed it the executable's bytes from the pack offset up to the trailer.
class MediaCutFinder : public EntrySink {
public:
    // Tells whether the media entry whose data begins at this file offset was
    // written as a file: an entry that was not keeps its data in the copy.
    using WrittenFunction = std::function<bool(uint64_t dataOffset)>;

    // base: the file offset of the first byte fed (the pack offset).
    MediaCutFinder(uint64_t base, WrittenFunction written) : m_base(base), m_written(std::move(written)) {}

    bool BeginEntry(const EntryHeader& header) override;
    bool EntryData(const uint8_t*, size_t) override { return true; }
    bool EndEntry() override;

    // File ranges of the removed entries, in file order.
    const std::vector<ByteRange>& Cuts() const { return m_cuts; }

private:
    uint64_t m_base;
    WrittenFunction m_written;
    ByteRange m_current;
    bool m_currentIsMedia = false;
    std::vector<ByteRange> m_cuts;
};

// The ranges of [0, end) that are kept when the cuts (in order, inside it)
// are taken out.
std::vector<ByteRange> KeptRanges(uint64_t end, const std::vector<ByteRange>& cuts);

}  // namespace kesh::pack
