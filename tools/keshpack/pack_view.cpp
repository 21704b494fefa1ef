/*
 * Reads a whole pack image held in memory into a PackView. WalkRange collects entries, CheckEnd
 * judges how each walk ended, and CheckNames flags names the launcher would mishandle.
 * ReadPackView first bounds the data at the signed image's pack end and looks for a trailer there.
 * It then walks the pack, stopping after a leading decompressor entry. When the walk ends at a
 * terminator with that entry first, the rest is expanded and walked as a second range. Its entries
 * are appended to the same list.
 */
#include "tools/keshpack/pack_view.h"

#include <set>

#include "common/byte_cursor.h"
#include "pack/pack_writer.h"
#include "pack/signed_image.h"

namespace kesh::keshpack {

namespace {

// Lower-cases with the pack library's rule, so duplicate checks and lookups fold case the same
// way.
std::string Lower(const std::string& name) {
    return pack::LowerCaseName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// Walks one range of entries; returns the offset just past the last entry read
// (or past the terminator), and notes a damaged walk.
size_t WalkRange(const uint8_t* data, size_t size, bool stopAfterCompressor, PackView& view, pack::WalkEnd& end) {
    // next is the end of the last entry seen. After a damaged walk it is where the failing entry
    // starts; after a full walk it is where a terminator should be.
    size_t next = 0;
    end = pack::WalkEntries(data, size, [&](const pack::EntryView& e) {
        PackEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(e.name), e.nameLength);
        entry.data.assign(e.data, e.data + e.dataLength);
        entry.offset = e.offset;
        next = e.offset + e.totalSize;
        // Only the first entry of the whole view can count as the decompressor. Returning false
        // stops the first walk right after it, so the compressed bytes are not parsed as entries.
        const bool compressor =
            view.entries.empty() && pack::NameEqualsNoCase(Lower(entry.name), pack::kCompressorName);
        view.entries.push_back(std::move(entry));
        return !(stopAfterCompressor && compressor);
    });
    return next;
}

void CheckEnd(const uint8_t* data, size_t size, size_t next, pack::WalkEnd end, bool needsTerminator, const char* where,
              PackView& view) {
    if (end == pack::WalkEnd::Damaged) {
        view.problems.push_back(std::string("the entry at offset ") + std::to_string(next) + " of the " + where +
                                " is damaged: its name is 256 bytes or longer, or its name or data run past the end");
        return;
    }
    // terminator starts non-zero, so a failed read can never pass as a zero terminator.
    uint32_t terminator = 1;
    ByteCursor rest(data, size);
    const bool hasTerminator = rest.Skip(next) && rest.ReadU32(terminator) && terminator == 0;
    // A pack closed by a trailer must end in a zero 32-bit terminator with nothing after it.
    // Example: in a 100-byte range whose last entry ends at 90, the terminator fills 90 to 93 and
    // 6 bytes are reported as left over. Ranges that need no terminator are not checked.
    if (!hasTerminator && needsTerminator) {
        view.problems.push_back(std::string("the ") + where + " has no terminator after its last entry");
    } else if (hasTerminator && needsTerminator && rest.Left() != 0) {
        view.problems.push_back(std::string("the ") + where + " holds " + std::to_string(rest.Left()) +
                                " bytes between its terminator and the trailer");
    }
}

// Each check adds its own problem, so one entry can be reported up to three times. Duplicates
// compare whole lower-cased names, and the first holder of a name is never flagged. The label
// shows the name only up to its first zero byte.
void CheckNames(PackView& view) {
    std::set<std::string> seen;
    for (size_t i = 0; i < view.entries.size(); ++i) {
        const std::string& name = view.entries[i].name;
        const std::string label = "entry " + std::to_string(i) + " \"" + name.c_str() + "\"";
        if (name.find('\0') != std::string::npos) {
            view.problems.push_back(label + " has a zero byte in its name; the launcher would cut the name there");
        }
        if (!pack::IsSafeEntryName(pack::NameUpToZero(reinterpret_cast<const uint8_t*>(name.data()), name.size()))) {
            view.problems.push_back(label + " has a name that leaves the work folder; the launcher will not write it");
        }
        if (!seen.insert(Lower(name)).second) {
            view.problems.push_back(label + " has the same name as an earlier entry; the later one overwrites it");
        }
    }
}

}  // namespace

void ReadPackView(const std::vector<uint8_t>& file, PackView& view) {
    view = PackView{};
    const uint8_t* data = file.data();
    // A signed game's pack ends before the certificate table's padding.
    size_t size = static_cast<size_t>(pack::InspectSignedImage(file.data(), file.size()).packEnd);
    const size_t packEnd = size;
    const pack::Result trailer = pack::ReadTrailer(file.data(), packEnd, view.trailer);
    if (trailer == pack::Result::Damaged) {
        view.appended = true;
        view.problems.push_back("the trailer's pack offset " + std::to_string(view.trailer.packOffset) +
                                " lies past the start of the trailer (file size " + std::to_string(packEnd) + ")");
        return;
    }
    if (trailer == pack::Result::Ok) {
        view.appended = true;
        data += view.trailer.packOffset;
        // The walked range runs from packOffset up to the start of the trailer; the Damaged case
        // above covers an offset past that start.
        size = packEnd - pack::kTrailerSize - view.trailer.packOffset;
    }

    // Without a trailer the range is the data from offset 0 up to the bound.
    pack::WalkEnd end = pack::WalkEnd::EndOfRange;
    const size_t next = WalkRange(data, size, true, view, end);
    view.compressed = !view.entries.empty() && end == pack::WalkEnd::Terminator &&
                      pack::NameEqualsNoCase(Lower(view.entries[0].name), pack::kCompressorName);
    if (!view.compressed) {
        CheckEnd(data, size, next, end, view.appended, "pack", view);
        CheckNames(view);
        return;
    }

    // The compressed stream is everything from the end of the decompressor entry to the end of the
    // range.
    ByteCursor stream(data, size);
    stream.Skip(next);
    view.compressedBytes = stream.Left();
    std::vector<uint8_t> expanded;
    // When the stream does not expand, only the decompressor entry is kept and no name checks run.
    if (!pack::ExpandStream(stream.Here(), stream.Left(), expanded)) {
        view.problems.push_back("the compressed part after \"compress.dll\" is damaged or cut short");
        return;
    }
    view.expandedBytes = expanded.size();
    // Expanded entries go after the decompressor, so index 0 stays the decompressor.
    const size_t expandedNext = WalkRange(expanded.data(), expanded.size(), false, view, end);
    // Entries of the expanded pack count from its start.
    CheckEnd(expanded.data(), expanded.size(), expandedNext, end, false, "expanded pack", view);
    CheckNames(view);
}

// A linear scan over lower-cased names. The first match wins, so with duplicate names the earlier
// entry is returned.
const PackEntry* FindEntry(const PackView& view, const std::string& name) {
    for (const PackEntry& entry : view.entries) {
        if (pack::NameEqualsNoCase(Lower(entry.name), Lower(name).c_str())) return &entry;
    }
    return nullptr;
}

}  // namespace kesh::keshpack
