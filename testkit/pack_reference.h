// Reference models of the pack's entry walk and of the media export's strip:
// the plain whole-buffer forms of rules that the launcher applies to bytes
// arriving in pieces (pack/entry_stream.h, pack/stripped_copy.h). Test kit,
// not product: the tests, the fuzz targets and the benchmark compare the
// product's readers with them and build expected results from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "pack/pack_format.h"

namespace kesh::pack {

// One entry as the walk sees it; the views point into the walked bytes.
struct EntryView {
    const uint8_t* name = nullptr;
    uint32_t nameLength = 0;
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    size_t offset = 0;     // of the entry's first byte, from the start of the range
    size_t totalSize = 0;  // 8 + n + d
};

// Walks entries from the start of the range while more than 4 bytes are left.
// visit returns false to stop early (the walk then reports Terminator).
WalkEnd WalkEntries(const uint8_t* data, size_t size, const std::function<bool(const EntryView&)>& visit);

// The media export's copy of an unsigned game whose media files were all
// written: every media entry removed from the appended pack, mode set to 0,
// the rest of the trailer unchanged. Works in place on the executable's
// bytes; returns the new size. Only media entries that pass
// IsExportableMediaName are removed. The walk never enters the trailer;
// damaged input is left whole beyond the point where the walk stops, and
// fewer than 16 bytes are left untouched.
size_t StripMediaEntries(uint8_t* exe, size_t size);

}  // namespace kesh::pack
