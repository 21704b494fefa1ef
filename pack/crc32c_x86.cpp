// The SSE 4.2 crc32 instruction. Its functions carry the target attribute
// instead of the build carrying -msse4.2, so that the rest of the program
// still runs on processors without it.
#include "pack/crc32c.h"

#include <cpuid.h>
#include <nmmintrin.h>

#include <cstring>

#include "pack/crc32c_processor.h"

#define KESH_SSE42 __attribute__((target("sse4.2")))

namespace kesh::pack {

namespace {

// The widest step the instruction takes in this build. The register is kept
// as wide as the word, so that the chain carries no zero-extension between
// steps.
#if defined(__x86_64__)
using Word = uint64_t;
KESH_SSE42 inline Word StepWord(Word crc, Word w) { return _mm_crc32_u64(crc, w); }
#else
using Word = uint32_t;
KESH_SSE42 inline Word StepWord(Word crc, Word w) { return _mm_crc32_u32(crc, w); }
#endif

KESH_SSE42 inline Word StepAt(Word crc, const uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return StepWord(crc, w);
}

constexpr uint32_t kReflectedPolynomial = 0x82F63B78u;

// In the reflected order bit 31 holds x^0 and bit 0 holds x^31.
constexpr uint32_t kXToThe0 = 0x80000000u;
constexpr uint32_t kXToThe1 = 0x40000000u;

constexpr uint32_t TimesX(uint32_t a) { return (a >> 1) ^ (a & 1 ? kReflectedPolynomial : 0); }

constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (int power = 0; power < 32; ++power, b = TimesX(b)) {
        if (a & (kXToThe0 >> power)) product ^= b;
    }
    return product;
}

constexpr uint32_t XToThe(uint64_t n) {
    uint32_t result = kXToThe0;
    for (uint32_t square = kXToThe1; n != 0; n >>= 1, square = MultiplyModP(square, square)) {
        if (n & 1) result = MultiplyModP(result, square);
    }
    return result;
}

// A latency-bound chain of crc32 steps leaves the unit idle two cycles in
// three, so a block is worked as three parts at once and the parts' results
// joined. A longer part spreads the cost of the join over more bytes; a
// shorter one lets smaller inputs use the three streams.
constexpr size_t kPartBytes = 4096;

// Appending n zero bytes multiplies the register by x^(8n) mod P, which is
// linear in its bits: one table per nibble of the register, 512 bytes.
struct ShiftTables {
    uint32_t nibble[8][16];
};

constexpr ShiftTables MakeShiftTables(uint32_t factor) {
    ShiftTables t{};
    for (int i = 0; i < 8; ++i) {
        for (uint32_t v = 0; v < 16; ++v) t.nibble[i][v] = MultiplyModP(v << (4 * i), factor);
    }
    return t;
}

constexpr ShiftTables kShiftPart = MakeShiftTables(XToThe(8 * kPartBytes));

inline uint32_t ShiftOverPart(uint32_t crc) {
    uint32_t shifted = 0;
    for (int i = 0; i < 8; ++i) shifted ^= kShiftPart.nibble[i][(crc >> (4 * i)) & 0xf];
    return shifted;
}

}  // namespace

bool Crc32cInstructionEmulated() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Bit 31 of leaf 1's ecx: a hypervisor answers leaf 0x40000000.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 31)) == 0) return false;
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    char signature[12];
    std::memcpy(signature, &ebx, 4);
    std::memcpy(signature + 4, &ecx, 4);
    std::memcpy(signature + 8, &edx, 4);
    return std::memcmp(signature, "TCGTCGTCGTCG", 12) == 0;
}

bool Crc32cHardwareAvailable() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_2) != 0;
}

KESH_SSE42 uint32_t Crc32cHardware(uint32_t crc, const uint8_t* data, size_t size) {
    uint32_t c = ~crc;
    // Byte steps up to a word boundary, so that no word load straddles two
    // cache lines.
    for (; size > 0 && reinterpret_cast<uintptr_t>(data) % sizeof(Word) != 0; ++data, --size) {
        c = _mm_crc32_u8(c, *data);
    }
    // The register of a whole block from the three parts' registers, the
    // later parts started from zero: shift(shift(a) ^ b) ^ d.
    for (; size >= 3 * kPartBytes; data += 3 * kPartBytes, size -= 3 * kPartBytes) {
        Word a = c, b = 0, d = 0;
        for (const uint8_t* p = data; p != data + kPartBytes; p += sizeof(Word)) {
            a = StepAt(a, p);
            b = StepAt(b, p + kPartBytes);
            d = StepAt(d, p + 2 * kPartBytes);
        }
        c = ShiftOverPart(ShiftOverPart(static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b)) ^
            static_cast<uint32_t>(d);
    }
    Word tail = c;
    for (; size >= sizeof(Word); data += sizeof(Word), size -= sizeof(Word)) tail = StepAt(tail, data);
    c = static_cast<uint32_t>(tail);
    for (; size > 0; ++data, --size) c = _mm_crc32_u8(c, *data);
    return ~c;
}

}  // namespace kesh::pack
