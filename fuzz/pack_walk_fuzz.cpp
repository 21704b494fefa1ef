// The entry walk and the trailer reader against arbitrary bytes: every view
// the walk hands out must lie inside the range, and a name must be shorter
// than 256 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "testkit/pack_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kesh::pack;
    const uint8_t* end = data + size;
    size_t previousEnd = 0;
    WalkEntries(data, size, [&](const EntryView& e) {
        if (e.nameLength >= kNameCapacity) std::abort();
        if (e.name < data || e.name + e.nameLength > end) std::abort();
        if (e.data < data || e.data + e.dataLength > end) std::abort();
        if (e.offset != previousEnd || e.offset + e.totalSize > size) std::abort();
        previousEnd = e.offset + e.totalSize;
        // The launcher's per-entry work on the name.
        const std::string name = NameUpToZero(e.name, e.nameLength);
        const std::string lowered = LowerCaseName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        if (IsExportableMediaName(lowered) && !IsSafeEntryName(lowered)) std::abort();
        return true;
    });

    Trailer trailer;
    if (ReadTrailer(data, size, trailer) == Result::Ok) {
        if (trailer.packOffset > size - kTrailerSize) std::abort();
        WalkEntries(data + trailer.packOffset, size - trailer.packOffset, [](const EntryView&) { return true; });
    }

    // What compress.dll does with the bytes after a compressor entry.
    std::vector<uint8_t> expanded;
    if (size < 4096) ExpandStream(data, size, expanded);
    return 0;
}
