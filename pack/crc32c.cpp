#include "pack/crc32c.h"

#include <atomic>
#include <vector>

#include "pack/crc32c_processor.h"

namespace kesh::pack {

namespace {

// The polynomial with its bits reversed: the register's lowest bit holds the
// highest power of x, so a byte enters at the low end.
constexpr uint32_t kReflectedPolynomial = 0x82F63B78u;

// Slicing by eight: table k gives the register's change from a byte followed
// by k zero bytes, so eight bytes cost eight independent lookups instead of
// eight dependent ones.
struct SliceTables {
    uint32_t byte[8][256];
};

uint32_t BitwiseByte(uint32_t crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? kReflectedPolynomial : 0);
    return crc;
}

void BuildTables(SliceTables& tables) {
    for (uint32_t b = 0; b < 256; ++b) tables.byte[0][b] = BitwiseByte(0, static_cast<uint8_t>(b));
    for (int k = 1; k < 8; ++k) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t previous = tables.byte[k - 1][b];
            tables.byte[k][b] = tables.byte[0][previous & 0xff] ^ (previous >> 8);
        }
    }
}

// Built at first use, on the heap: 8 KiB of constants would cost launcher.exe
// as much on disk, and so would a zero-filled global, which its toolchain
// places among the initialised data. Two threads that both find them missing
// both build them; the first to publish wins and the other frees its copy.
// They live as long as the process.
std::atomic<const SliceTables*> g_tables{nullptr};

const SliceTables& Tables() {
    const SliceTables* published = g_tables.load(std::memory_order_acquire);
    if (published != nullptr) return *published;
    SliceTables* built = new SliceTables;
    BuildTables(*built);
    if (g_tables.compare_exchange_strong(published, built, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return *built;
    }
    delete built;
    return *published;
}

// Little-endian whatever the processor, and free of alignment demands.
uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

using Crc32cFunction = uint32_t (*)(uint32_t, const uint8_t*, size_t);

// Long enough that the timer's resolution and a function's fixed costs do not
// decide, short enough that the first call stays quick under an emulator.
constexpr size_t kSampleSize = 32 << 10;
constexpr int kSampleRounds = 3;

// The best of a few runs, taken in turns with the other candidate: the first
// run pays for cold caches (and the table method for building its tables),
// and a processor that speeds up under load should favour neither. Not timed by
// std::chrono: in launcher.exe's runtime its clock would bring the C++
// exception support along (more than the launcher's size allows) and read the
// system time, whose steps are milliseconds long.
Crc32cFunction Faster(Crc32cFunction hardware, Crc32cFunction portable) {
    std::vector<uint8_t> sample(kSampleSize);
    for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    uint64_t best[2] = {UINT64_MAX, UINT64_MAX};
    uint32_t results[2] = {0, 0};
    const Crc32cFunction candidates[2] = {hardware, portable};
    for (int round = 0; round < kSampleRounds; ++round) {
        for (int c = 0; c < 2; ++c) {
            const uint64_t start = Crc32cTicks();
            results[c] = candidates[c](0, sample.data(), sample.size());
            const uint64_t took = Crc32cTicks() - start;
            if (took < best[c]) best[c] = took;
        }
    }
    // An emulator whose instruction disagrees with the tables is not trusted.
    if (results[0] != results[1]) return portable;
    return best[0] <= best[1] ? hardware : portable;
}

uint32_t ChooseAndRun(uint32_t crc, const uint8_t* data, size_t size);

// Not a function-local static: launcher.exe's are not made thread-safe. Two
// threads that both find it unset both measure; either result is correct,
// so the race costs only the time of a second measurement.
std::atomic<Crc32cFunction> g_chosen{&ChooseAndRun};

uint32_t ChooseAndRun(uint32_t crc, const uint8_t* data, size_t size) {
    const Crc32cFunction chosen =
        Crc32cHardwareAvailable() ? Faster(&Crc32cHardware, &Crc32cPortable) : &Crc32cPortable;
    g_chosen.store(chosen, std::memory_order_relaxed);
    return chosen(crc, data, size);
}

}  // namespace

uint32_t Crc32c(uint32_t crc, const uint8_t* data, size_t size) {
    return g_chosen.load(std::memory_order_relaxed)(crc, data, size);
}

uint32_t Crc32cPortable(uint32_t crc, const uint8_t* data, size_t size) {
    uint32_t c = ~crc;
    const auto& t = Tables().byte;
    for (; size >= 8; data += 8, size -= 8) {
        const uint32_t low = Load32(data) ^ c;
        const uint32_t high = Load32(data + 4);
        c = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
            t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
    }
    for (; size > 0; ++data, --size) c = t[0][(c ^ *data) & 0xff] ^ (c >> 8);
    return ~c;
}

}  // namespace kesh::pack
