// The integrity record: checksums of a pack as it is stored, so that a
// damaged download or a bad sector is caught before anything of the game
// runs. It lies between the pack's terminator and its trailer (the end of a
// pack file beside the game), where a launcher that reads entries up to the
// terminator never looks, so a game that carries one runs on any launcher.
//
//   u32 pack CRC         CRC-32C of the pack from its first byte up to the record
//                        (its terminator, and the seal when there is one)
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
// decompressor ignores what follows the stream's end).
//
// A sealed game (one that runs only what it carries) has a seal between its
// terminator and its record, and a second zero after the seal, so that the
// record is still preceded by the zero that every launcher looks for:
//
//   u32 0                the pack's terminator
//   u32 flags            bit 0: sealed; other bits are kept for later and passed over
//   u32 seal magic       the bytes 'K' 'S' 'E' 'L'
//   u32 0
//   the record
//
// A launcher that predates the seal reads the record as before and checks
// the pack, the seal included, against it: the game runs and is checked,
// only not sealed (it keeps the overrides every game had). The seal lies
// inside the checked bytes, and inside the signed range of a signed game.
// Portable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesh::pack {

inline constexpr size_t kIntegrityRecordSize = 16;
inline constexpr uint32_t kIntegrityMagic = 0x4D55534Bu;  // "KSUM"
inline constexpr uint32_t kIntegrityKindCrc32c = 1;

// The flags and the magic; a sealed pack also has the zero that follows them.
inline constexpr size_t kSealSize = 8;
inline constexpr uint32_t kSealMagic = 0x4C45534Bu;  // "KSEL"
inline constexpr uint32_t kSealFlagSealed = 1;
// What a sealed pack has between its terminator and its record.
inline constexpr size_t kSealedGap = kSealSize + 4;
// The bytes that ReadSeal looks at: the terminator, the seal and the zero,
// ending where the record begins.
inline constexpr size_t kSealTailSize = 4 + kSealedGap;
// The last bytes of a sealed pack, up to where its record ends.
inline constexpr size_t kSealedEndSize = kSealTailSize + kIntegrityRecordSize;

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

// True when the kSealTailSize bytes that end where a record begins (the
// record read and known) hold a seal with the sealed flag.
bool ReadSeal(const uint8_t* beforeRecord);

// The kSealedGap bytes a sealed pack has between its terminator and its
// record: the flags, the seal magic and the zero.
void StoreSeal(uint8_t* out);

// True when the kSealedEndSize bytes that end where a pack's record would
// end hold a seal and a record of a kind this launcher knows: a seal counts
// only where the record that covers it is read.
bool IsSealedEnd(const uint8_t* end);

}  // namespace kesh::pack
