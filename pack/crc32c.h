// CRC-32C (Castagnoli), the checksum of the pack's integrity record: the pack
// tool writes it and the launcher checks it while it extracts, so both must
// compute it the same way. Portable.
//
// The value chains: Crc32c(Crc32c(0, a), b) == Crc32c(0, a followed by b), and
// Crc32c(0, nothing) is 0, so a stream can be checked piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesh::pack {

// The faster of the implementations below on this processor: the crc32
// instruction where the processor runs it itself, else the tables (an
// emulator can make the instruction slower than the tables). Chosen at the
// first call from what the processor reports, the same in every run. Any
// thread may call it.
// data may be null when size is 0.
uint32_t Crc32c(uint32_t crc, const uint8_t* data, size_t size);

// The table method, on any processor.
uint32_t Crc32cPortable(uint32_t crc, const uint8_t* data, size_t size);

// Whether the processor has the SSE 4.2 crc32 instruction; always false on
// processors other than x86.
bool Crc32cHardwareAvailable();

// Whether Crc32c uses the instruction.
bool Crc32cUsesHardware();

// The crc32 instruction. Call it only when Crc32cHardwareAvailable().
uint32_t Crc32cHardware(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace kesh::pack
