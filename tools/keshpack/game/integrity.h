// The pack's integrity record as the pack tool writes it after a build and
// checks it in verify: CRC-32C of the pack as it lies in the file
// (pack/integrity_record.h). The file is read back in pieces, so the record
// costs one read of the pack, never its size in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/integrity_record.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/game/pack_view.h"

namespace kesh::keshpack {

// CRC-32C of [begin, end) of the file; throws FileError when it is cut short.
uint32_t CrcOfRange(InputFile& file, uint64_t begin, uint64_t end);

// The record of a pack in [packBegin, packEnd) of the file; compressorEnd is
// where a compressed pack's first entry ends, 0 for a plain pack.
pack::IntegrityRecord ComputeIntegrityRecord(InputFile& file, uint64_t packBegin, uint64_t packEnd,
                                             uint64_t compressorEnd);

// What does not match the view's record, in words; nothing when it matches
// or there is none.
std::vector<std::string> CheckIntegrity(InputFile& file, const PackView& view);

}  // namespace kesh::keshpack
