// Prints which CRC-32C implementation the launcher's integrity check uses in
// this process (under Wine: as the launcher would under the same Wine) and
// how fast each one runs here, so that the benchmark shows what the choice
// costs or saves.
//
//   bench_crc32c_choice
#include <windows.h>

#include <cstdio>
#include <vector>

#include "pack/crc32c.h"

namespace {

using Crc32cFunction = uint32_t (*)(uint32_t, const uint8_t*, size_t);

// MiB/s over 64 MiB, after one untimed pass (an emulator translates the code
// on its first run).
double MebibytesPerSecond(Crc32cFunction crc32c, const std::vector<uint8_t>& bytes) {
    volatile uint32_t sink = crc32c(0, bytes.data(), bytes.size());
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    uint32_t crc = 0;
    for (int i = 0; i < 64; ++i) crc = crc32c(crc, bytes.data(), bytes.size());
    QueryPerformanceCounter(&end);
    sink = crc;
    static_cast<void>(sink);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    return 64.0 * bytes.size() / (1 << 20) / seconds;
}

}  // namespace

int main() {
    std::vector<uint8_t> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    const bool available = kesh::pack::Crc32cHardwareAvailable();
    std::printf("crc32c: instruction available=%s, chosen=%s; tables %.0f MiB/s", available ? "yes" : "no",
                kesh::pack::Crc32cUsesHardware() ? "instruction" : "tables",
                MebibytesPerSecond(&kesh::pack::Crc32cPortable, bytes));
    if (available) std::printf(", instruction %.0f MiB/s", MebibytesPerSecond(&kesh::pack::Crc32cHardware, bytes));
    std::printf("\n");
    return 0;
}
