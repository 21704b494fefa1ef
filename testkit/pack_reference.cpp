#include "testkit/pack_reference.h"

#include <cstring>
#include <string>

#include "common/byte_cursor.h"

namespace kesh::pack {

namespace {

enum class EntryRead { Entry, Terminator, Damaged };

// Reads one entry at the cursor; on Damaged the cursor position is meaningless.
EntryRead ReadOneEntry(ByteCursor& cursor, EntryView& entry) {
    entry.offset = cursor.Offset();
    uint32_t nameLength = 0;
    if (!cursor.ReadU32(nameLength)) return EntryRead::Damaged;
    if (nameLength == 0) return EntryRead::Terminator;
    // The launcher holds names in 256-byte buffers with their terminating zero.
    if (nameLength >= kNameCapacity) return EntryRead::Damaged;
    uint32_t dataLength = 0;
    if (!cursor.Take(nameLength, entry.name) || !cursor.ReadU32(dataLength) || !cursor.Take(dataLength, entry.data)) {
        return EntryRead::Damaged;
    }
    entry.nameLength = nameLength;
    entry.dataLength = dataLength;
    entry.totalSize = 8 + static_cast<size_t>(nameLength) + dataLength;
    return EntryRead::Entry;
}

}  // namespace

WalkEnd WalkEntries(const uint8_t* data, size_t size, const std::function<bool(const EntryView&)>& visit) {
    if (data == nullptr) return WalkEnd::EndOfRange;
    ByteCursor cursor(data, size);
    // Four bytes or fewer cannot hold more than a terminator.
    while (cursor.Left() > kTerminatorSize) {
        EntryView entry;
        switch (ReadOneEntry(cursor, entry)) {
            case EntryRead::Terminator: return WalkEnd::Terminator;
            case EntryRead::Damaged: return WalkEnd::Damaged;
            case EntryRead::Entry:
                if (!visit(entry)) return WalkEnd::Terminator;
                break;
        }
    }
    return WalkEnd::EndOfRange;
}

size_t StripMediaEntries(uint8_t* exe, size_t size) {
    if (exe == nullptr || size < kTrailerSize) return size;
    const size_t modeOffset = size - kTrailerSize + 8;
    StoreU32(exe + modeOffset, kModeRun);
    const uint32_t packOffset = LoadU32(exe + size - 4);
    if (packOffset > size - kTrailerSize) return size;

    // The walk never reaches into the trailer, so it survives every move.
    size_t position = packOffset;
    while (size - kTrailerSize - position > kTerminatorSize) {
        ByteCursor cursor(exe + position, size - kTrailerSize - position);
        EntryView entry;
        if (ReadOneEntry(cursor, entry) != EntryRead::Entry) break;
        // The name as the reader sees it: up to a zero byte, case kept.
        const std::string name = NameUpToZero(entry.name, entry.nameLength);
        if (!IsExportableMediaName(name)) {
            position += entry.totalSize;
            continue;
        }
        const size_t next = position + entry.totalSize;
        std::memmove(exe + position, exe + next, size - next);
        size -= entry.totalSize;
    }
    return size;
}

}  // namespace kesh::pack
