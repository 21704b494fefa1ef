// A game executable, an external pack file or a compressed pack, opened for
// the pack tool: the trailer when there is one, every entry's name, size and
// place, and each structural problem in words. Only headers are read; the
// data is seeked over (or, in a compressed pack, expanded piece by piece and
// dropped), so a game of any size costs the same small memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/integrity_record.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_stream_reader.h"
#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

// The largest game the launcher can run: its file size and every offset in
// the format are 32-bit.
inline constexpr uint64_t kLargestGame = 0xFFFFFFFFull;

// A name whose path below a player's temp folder would pass 259 characters:
// the launcher then cannot write it. The folder is a typical one, with a
// 20-character user name and the highest work folder number in use.
inline constexpr char kTypicalWorkFolder[] = "C:\\Users\\abcdefghijklmnopqrst\\AppData\\Local\\Temp\\keshdata99\\";
inline constexpr size_t kLongestPath = 259;
bool NameTooLongForTemp(const std::string& storedName);

struct PackEntry {
    std::string name;         // as stored: code page bytes, up to 255
    uint32_t size = 0;        // data length
    uint64_t offset = 0;      // of the entry in the walked range (the expanded pack for a compressed one)
    uint64_t dataOffset = 0;  // of the data in the file; entries inside a compressed stream have none
};

struct PackView {
    uint64_t fileSize = 0;
    bool appended = false;  // a trailer with the magic closes the file
    pack::Trailer trailer;
    bool noPack = false;     // neither a trailer nor a pack entry at the start
    uint64_t packBegin = 0;  // the walked range of the file
    uint64_t packEnd = 0;    // where its terminator ends when there is an integrity record
    bool hasRecord = false;  // an integrity record follows the terminator
    pack::IntegrityRecord record;
    uint64_t recordOffset = 0;
    bool sealed = false;             // a seal lies between the terminator and the record
    bool compressed = false;         // first entry is the decompressor, the rest a compressed stream
    bool blockStream = false;        // that stream is a block stream, not a zlib stream
    uint64_t streamBegin = 0;        // of the compressed stream in the file
    uint64_t compressedBytes = 0;    // size of the stream
    uint64_t expandedBytes = 0;      // size of the pack it expands to
    std::vector<PackEntry> entries;  // the decompressor first when compressed
    std::vector<std::string> problems;
    std::vector<std::string> warnings;  // the game runs, but not on every machine
};

// Reads whatever the file holds; problems lists what a launcher would trip
// on. Entries read before a problem are kept. Names in problems are decoded
// with the code page.
void ReadPackView(InputFile& file, uint32_t codePage, PackView& view);

// Hands each entry's data, as a source of exactly its bytes, to visit, in
// pack order: seeking in the file, or expanding the stream once. visit
// reads as much as it wants. A compressed pack's damage ends the walk early.
void ForEachEntryData(InputFile& file, const PackView& view,
                      const std::function<void(size_t index, pack::ByteSource& data)>& visit);

// Reads a source whole when it holds at most limit bytes; false otherwise.
bool ReadWhole(pack::ByteSource& data, uint64_t size, uint64_t limit, std::vector<uint8_t>& bytes);

// The entry named so (without regard to case), or null.
const PackEntry* FindEntry(const PackView& view, const std::string& name);

// A stored name for printing: decoded from the code page, control
// characters escaped; bytes that do not decode are shown as \xHH.
std::string DisplayName(const std::string& stored, uint32_t codePage);

}  // namespace kesh::keshpack
