/*
 * Reads and writes the bytes that follow a pack's terminator. ReadIntegrityRecord checks a
 * terminator and a record, and ReadSeal checks the terminator, seal and zero before a record.
 * IsSealedEnd requires both, so a seal counts only under a known record.
 */
#include "pack/integrity_record.h"

#include "common/byte_cursor.h"
#include "pack/pack_format.h"

namespace kesh::pack {

bool ReadIntegrityRecord(const uint8_t* tail, IntegrityRecord& record) {
    ByteCursor cursor(tail, kTerminatorSize + kIntegrityRecordSize);
    uint32_t terminator = 1, packCrc = 0, compressorCrc = 0, kind = 0, magic = 0;
    if (!cursor.ReadU32(terminator) || !cursor.ReadU32(packCrc) || !cursor.ReadU32(compressorCrc) ||
        !cursor.ReadU32(kind) || !cursor.ReadU32(magic)) {
        return false;
    }
    if (terminator != 0 || magic != kIntegrityMagic || kind != kIntegrityKindCrc32c) return false;
    record.packCrc = packCrc;
    record.compressorCrc = compressorCrc;
    return true;
}

// Writes only the 16 record bytes; the zero terminator in front of them is not written here.
void StoreIntegrityRecord(uint8_t* out, const IntegrityRecord& record) {
    StoreU32(out, record.packCrc);
    StoreU32(out + 4, record.compressorCrc);
    StoreU32(out + 8, kIntegrityKindCrc32c);
    StoreU32(out + 12, kIntegrityMagic);
}

bool ReadSeal(const uint8_t* beforeRecord) {
    ByteCursor cursor(beforeRecord, kSealTailSize);
    uint32_t terminator = 1, flags = 0, magic = 0, zero = 1;
    if (!cursor.ReadU32(terminator) || !cursor.ReadU32(flags) || !cursor.ReadU32(magic) || !cursor.ReadU32(zero)) {
        return false;
    }
    // Both zeros are asked for: the last bytes of an unsealed pack's last
    // entry would have to spell a terminator and the magic by chance.
    return terminator == 0 && zero == 0 && magic == kSealMagic && (flags & kSealFlagSealed) != 0;
}

// The record's 20 bytes start kSealTailSize - 4 = 12 bytes into the 32-byte end, so the seal's
// trailing zero also serves as the record's terminator.
bool IsSealedEnd(const uint8_t* end) {
    IntegrityRecord record;
    return ReadIntegrityRecord(end + kSealTailSize - kTerminatorSize, record) && ReadSeal(end);
}

// Writes the 12 gap bytes only; the pack's terminator before them is not included.
void StoreSeal(uint8_t* out) {
    StoreU32(out, kSealFlagSealed);
    StoreU32(out + 4, kSealMagic);
    StoreU32(out + 8, 0);
}

}  // namespace kesh::pack
