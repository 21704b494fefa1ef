// Processors without a crc32 instruction of their own that the launcher
// knows: the table method is the only candidate.
#include "pack/crc32c.h"

#include "pack/crc32c_processor.h"

namespace kesh::pack {

bool Crc32cHardwareAvailable() { return false; }

bool Crc32cInstructionEmulated() { return false; }

// Never reached through Crc32c; callers that ignore Crc32cHardwareAvailable
// still get the right value.
uint32_t Crc32cHardware(uint32_t crc, const uint8_t* data, size_t size) { return Crc32cPortable(crc, data, size); }

}  // namespace kesh::pack
