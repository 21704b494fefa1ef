// The media strip against arbitrary executables: it works in place, so the
// input is copied into a buffer of exactly its size (ASan sees any byte past
// it). The result may only shrink, by whole entries, and keeps the trailer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"
#include "testkit/pack_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kesh::pack;
    if (size == 0) return 0;
    std::vector<uint8_t> exe(data, data + size);
    const size_t stripped = StripMediaEntries(exe.data(), exe.size());
    if (stripped > size) std::abort();
    if (size < kTrailerSize) {
        if (stripped != size || std::memcmp(exe.data(), data, size) != 0) std::abort();
        return 0;
    }
    // The trailer travels down whole, its mode set to 0.
    const uint8_t* trailer = data + size - kTrailerSize;
    const uint8_t* moved = exe.data() + stripped - kTrailerSize;
    if (std::memcmp(moved, trailer, 8) != 0 || std::memcmp(moved + 12, trailer + 12, 4) != 0) std::abort();
    if (kesh::LoadU32(moved + 8) != kModeRun) std::abort();
    // Nothing before the pack offset changes.
    const uint32_t packOffset = kesh::LoadU32(trailer + 12);
    const size_t untouched = packOffset < size - kTrailerSize ? packOffset : size - kTrailerSize;
    if (std::memcmp(exe.data(), data, untouched) != 0) std::abort();
    // Stripping again removes nothing more.
    if (StripMediaEntries(exe.data(), stripped) != stripped) std::abort();
    return 0;
}
