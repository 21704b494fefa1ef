// A game executable, an external pack file or a compressed pack, opened for
// the pack tool: the trailer when there is one, every entry with its bytes,
// and each structural problem in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_format.h"

namespace kesh::keshpack {

struct PackEntry {
    std::string name;  // as stored (up to 255 bytes)
    std::vector<uint8_t> data;
    size_t offset = 0;  // of the entry in the walked range (the expanded pack for a compressed one)
};

struct PackView {
    bool appended = false;  // a trailer with the magic closes the file
    pack::Trailer trailer;
    bool compressed = false;         // first entry is the decompressor, the rest a zlib stream
    size_t compressedBytes = 0;      // size of the stream
    size_t expandedBytes = 0;        // size of the pack it expands to
    std::vector<PackEntry> entries;  // the decompressor first when compressed
    std::vector<std::string> problems;
};

// Reads whatever the bytes hold; problems lists what a launcher would trip on.
// Entries read before a problem are kept.
void ReadPackView(const std::vector<uint8_t>& file, PackView& view);

// The entry named so (without regard to case), or null.
const PackEntry* FindEntry(const PackView& view, const std::string& name);

}  // namespace kesh::keshpack
