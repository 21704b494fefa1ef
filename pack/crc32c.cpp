#include "pack/crc32c.h"

#include <atomic>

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

uint32_t ChooseAndRun(uint32_t crc, const uint8_t* data, size_t size);

// Not a function-local static: launcher.exe's are not made thread-safe. Two
// threads that both find it unset both choose, alike.
std::atomic<Crc32cFunction> g_chosen{&ChooseAndRun};

// Chosen by what the processor says of itself, not by timing the two: a
// timing taken while other programs keep the machine busy could pick the
// slower one for the whole run.
uint32_t ChooseAndRun(uint32_t crc, const uint8_t* data, size_t size) {
    const Crc32cFunction chosen = Crc32cUsesHardware() ? &Crc32cHardware : &Crc32cPortable;
    g_chosen.store(chosen, std::memory_order_relaxed);
    return chosen(crc, data, size);
}

}  // namespace

uint32_t Crc32c(uint32_t crc, const uint8_t* data, size_t size) {
    return g_chosen.load(std::memory_order_relaxed)(crc, data, size);
}

bool Crc32cUsesHardware() { return Crc32cHardwareAvailable() && !Crc32cInstructionEmulated(); }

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
