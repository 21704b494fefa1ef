// Writing packs, for the pack tool, the test kit and the tests: entries,
// the compressed forms and an appended pack with its trailer, plus expanding
// a compressed stream again to check it. The launcher only reads packs
// (pack/pack_format.h) and leaves expanding to compress.dll, so none of this
// (nor zlib's deflate) ends up in the stub every game carries. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "pack/tool/block_stream_writer.h"

namespace kesh::pack {

struct FileEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// Entries followed by the terminator. Throws std::length_error for a name
// that is empty (it would read as the terminator) or 256 bytes or longer, or
// for data of 4 GiB or more.
std::vector<uint8_t> WriteEntries(const std::vector<FileEntry>& entries);

// The compressed form: the entry "compress.dll" with the decompressor's bytes,
// then one zlib stream (RFC 1950) whose output is WriteEntries(entries).
std::vector<uint8_t> WriteCompressedEntries(const std::vector<uint8_t>& compressorDll,
                                            const std::vector<FileEntry>& entries);

// The block stream's form (pack/block_stream_writer.h): the entry
// "compress.dll" with the decompressor's bytes, then the block stream whose
// expansion is WriteEntries(entries).
std::vector<uint8_t> WriteBlockCompressedEntries(const std::vector<uint8_t>& compressorDll,
                                                 const std::vector<FileEntry>& entries,
                                                 const BlockStreamOptions& options = {});

// The block stream of the bytes (at least one).
std::vector<uint8_t> WriteBlockStream(const std::vector<uint8_t>& bytes, const BlockStreamOptions& options = {});

// Expands one block stream; bytes after its last block are ignored. False,
// with expanded empty, for a damaged or incomplete stream or an expansion of
// 4 GiB or more.
bool ExpandBlockStream(const uint8_t* data, size_t size, std::vector<uint8_t>& expanded);

// One zlib stream (RFC 1950) of the bytes, at the best compression.
std::vector<uint8_t> CompressStream(const std::vector<uint8_t>& bytes);

// Expands one zlib stream; bytes after its end are ignored. False, with
// expanded empty, for a damaged or incomplete stream or an expansion of 4 GiB
// or more.
bool ExpandStream(const uint8_t* data, size_t size, std::vector<uint8_t>& expanded);

// launcher bytes + pack + trailer (pack offset = launcher size).
std::vector<uint8_t> AppendPack(const std::vector<uint8_t>& launcher, const std::vector<uint8_t>& pack, uint32_t mode,
                                uint32_t coreValue);

}  // namespace kesh::pack
