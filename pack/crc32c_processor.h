// What the processor's own file (crc32c_x86.cpp, or crc32c_no_hardware.cpp
// where there is no instruction to choose) gives the choice in crc32c.cpp.
#pragma once

#include <cstdint>

namespace kesh::pack {

// A count that grows at a steady rate, to compare the candidates' durations
// on one thread. Only read when Crc32cHardwareAvailable(): with a single
// candidate there is nothing to time.
uint64_t Crc32cTicks();

}  // namespace kesh::pack
