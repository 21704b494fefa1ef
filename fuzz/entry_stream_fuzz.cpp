// The piecewise entry walk against the whole-range walk on arbitrary bytes:
// the first two input bytes choose how the rest is cut into pieces; the
// complete entries and the end must equal those of WalkEntries, and every
// data piece must lie inside the piece that was fed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/entry_stream.h"
#include "testkit/pack_reference.h"

namespace {

using namespace kesh::pack;

struct Entry {
    std::string name;
    std::vector<uint8_t> data;
    uint64_t offset;
    bool operator==(const Entry& o) const { return name == o.name && data == o.data && offset == o.offset; }
};

class Sink : public EntrySink {
public:
    bool BeginEntry(const EntryHeader& h) override {
        if (open || h.nameLength >= kNameCapacity) std::abort();
        open = true;
        current = {std::string(reinterpret_cast<const char*>(h.name), h.nameLength), {}, h.offset};
        length = h.dataLength;
        return true;
    }
    bool EntryData(const uint8_t* piece, size_t size) override {
        if (!open || size == 0 || piece < begin || piece + size > end) std::abort();
        current.data.insert(current.data.end(), piece, piece + size);
        return true;
    }
    bool EndEntry() override {
        if (!open || current.data.size() != length) std::abort();
        open = false;
        entries.push_back(current);
        return true;
    }
    std::vector<Entry> entries;
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;

private:
    bool open = false;
    Entry current;
    uint64_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint32_t seed = data[0] | (data[1] << 8);
    const uint8_t* bytes = data + 2;
    const size_t length = size - 2;

    std::vector<Entry> whole;
    const WalkEnd wholeEnd = WalkEntries(bytes, length, [&](const EntryView& e) {
        whole.push_back({std::string(reinterpret_cast<const char*>(e.name), e.nameLength),
                         std::vector<uint8_t>(e.data, e.data + e.dataLength), e.offset});
        return true;
    });

    Sink sink;
    EntryStream stream(sink);
    size_t at = 0;
    while (at < length) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(length - at, (seed >> 16) % 19);
        // Each piece in a buffer of its own: a view past it is caught.
        std::vector<uint8_t> copy(bytes + at, bytes + at + piece);
        sink.begin = copy.data();
        sink.end = copy.data() + copy.size();
        stream.Feed(copy.data(), copy.size());
        at += piece;
    }
    if (stream.Finish() != wholeEnd || !(sink.entries == whole)) std::abort();
    return 0;
}
