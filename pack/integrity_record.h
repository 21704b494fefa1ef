// The integrity record: checksums of a pack as it is stored, so that a
// damaged download or a bad sector is caught before anything of the game
// runs. It lies between the pack's terminator and its trailer (the end of a
// pack file beside the game), where a launcher that reads entries up to the
// terminator never looks, so a game that carries one runs on any launcher.
//
//   u32 pack CRC         CRC-32C of the pack from its first byte through its terminator
//   u32 compressor CRC   CRC-32C of the first entry (header, name and data) of a
//                        compressed pack, which the launcher loads before the rest
//                        is checked; 0 for a plain pack
//   u32 kind             1: both are CRC-32C. A record of another kind is passed over,
//                        so that a later kind does not stop an earlier launcher.
//   u32 magic            the bytes 'K' 'S' 'U' 'M'
//
// The 4 bytes before a record are a terminator, zero: a plain pack without a
// record ends with its terminator, never with the magic, and a compressed
// pack that carries a record has a terminator after its stream too (the
// decompressor ignores what follows the stream's end). Portable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesh::pack {

inline constexpr size_t kIntegrityRecordSize = 16;
inline constexpr uint32_t kIntegrityMagic = 0x4D55534Bu;  // "KSUM"
inline constexpr uint32_t kIntegrityKindCrc32c = 1;

struct IntegrityRecord {
    uint32_t packCrc = 0;
    uint32_t compressorCrc = 0;
};

// The record held by the 20 bytes that end where a record would end (the
// terminator, then the record): false when they hold none of a kind this
// launcher knows.
bool ReadIntegrityRecord(const uint8_t* tail, IntegrityRecord& record);

// The 16 bytes of a record.
void StoreIntegrityRecord(uint8_t* out, const IntegrityRecord& record);

}  // namespace kesh::pack
