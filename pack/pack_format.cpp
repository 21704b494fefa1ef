// The pack's byte formats: reading entries and the trailer from hostile bytes,
// writing packs for the pack tool and the tests, and the media copy's strip.
#include "pack/pack_format.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/byte_cursor.h"

namespace kesh::pack {

static_assert(kTrailerSize == 4 * sizeof(uint32_t), "the trailer is four u32 fields");
static_assert(sizeof(kMediaPrefix) - 1 == 6, "media names begin with six characters");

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

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Windows drops trailing dots and spaces from a path component, so ". ." or
// "..." can reach the parent just like "..": any component made only of dots
// and spaces with two dots or more is refused.
bool IsParentLikeComponent(const std::string& name, size_t begin, size_t end) {
    size_t dots = 0;
    for (size_t i = begin; i < end; ++i) {
        if (name[i] == '.') {
            ++dots;
        } else if (name[i] != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    StoreU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

uint32_t CheckedLength(size_t length, const char* what) {
    if (length > std::numeric_limits<uint32_t>::max()) throw std::length_error(what);
    return static_cast<uint32_t>(length);
}

void AppendEntry(std::vector<uint8_t>& out, const std::string& name, const uint8_t* data, size_t size) {
    if (name.empty() || name.size() >= kNameCapacity) throw std::length_error("pack entry name length");
    AppendU32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    AppendU32(out, CheckedLength(size, "pack entry data length"));
    out.insert(out.end(), data, data + size);
}

}  // namespace

Result ReadTrailer(const uint8_t* data, size_t size, Trailer& trailer) {
    if (data == nullptr || size < kTrailerSize) return Result::NotAPack;
    ByteCursor cursor(data, size);
    cursor.Skip(size - kTrailerSize);
    Trailer read;
    cursor.ReadU32(read.coreValue);
    cursor.ReadU32(read.magic);
    cursor.ReadU32(read.mode);
    cursor.ReadU32(read.packOffset);
    if (read.magic != kMagic) return Result::NotAPack;
    trailer = read;
    if (read.packOffset > size - kTrailerSize) return Result::Damaged;
    return Result::Ok;
}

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

std::string NameUpToZero(const uint8_t* name, size_t length) {
    size_t used = 0;
    while (used < length && name[used] != 0) ++used;
    return std::string(reinterpret_cast<const char*>(name), used);
}

std::string LowerCaseName(const uint8_t* name, size_t length) {
    std::string lowered(reinterpret_cast<const char*>(name), length);
    for (char& c : lowered) c = LowerAscii(c);
    return lowered;
}

bool NameEqualsNoCase(const std::string& name, const char* other) {
    const size_t otherLength = std::strlen(other);
    if (name.size() != otherLength) return false;
    for (size_t i = 0; i < otherLength; ++i) {
        if (LowerAscii(name[i]) != LowerAscii(other[i])) return false;
    }
    return true;
}

bool IsMediaName(const std::string& name) {
    const size_t prefixLength = sizeof(kMediaPrefix) - 1;
    return name.size() >= prefixLength && NameEqualsNoCase(name.substr(0, prefixLength), kMediaPrefix);
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || IsSeparator(name[0])) return false;
    if (name.find(':') != std::string::npos) return false;
    // A zero byte would cut the name where the file system sees it.
    if (name.find('\0') != std::string::npos) return false;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = begin;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (IsParentLikeComponent(name, begin, end)) return false;
        begin = end + 1;
    }
    return true;
}

bool IsExportableMediaName(const std::string& name) {
    const size_t prefixLength = sizeof(kMediaPrefix) - 1;
    return IsMediaName(name) && IsSafeEntryName(name) && name.size() > prefixLength;
}

std::vector<uint8_t> WriteEntries(const std::vector<FileEntry>& entries) {
    std::vector<uint8_t> pack;
    for (const FileEntry& entry : entries) {
        AppendEntry(pack, entry.name, entry.data.data(), entry.data.size());
    }
    AppendU32(pack, 0);
    return pack;
}

std::vector<uint8_t> CompressStream(const std::vector<uint8_t>& bytes) {
    uLongf bound = compressBound(static_cast<uLong>(CheckedLength(bytes.size(), "stream too large")));
    std::vector<uint8_t> stream(bound);
    if (compress2(stream.data(), &bound, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib compression failed");
    }
    stream.resize(bound);
    return stream;
}

bool ExpandStream(const uint8_t* data, size_t size, std::vector<uint8_t>& expanded) {
    expanded.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    ByteCursor input(data, data == nullptr ? 0 : size);
    uint8_t chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        if (zs.avail_in == 0) {
            const size_t feed = std::min<size_t>(input.Left(), 1u << 20);
            const uint8_t* view = nullptr;
            input.Take(feed, view);
            zs.next_in = const_cast<Bytef*>(view);
            zs.avail_in = static_cast<uInt>(feed);
        }
        zs.next_out = chunk;
        zs.avail_out = sizeof(chunk);
        status = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = sizeof(chunk) - zs.avail_out;
        if (produced > std::numeric_limits<uint32_t>::max() - expanded.size()) status = Z_MEM_ERROR;
        expanded.insert(expanded.end(), chunk, chunk + produced);
        // Input all used and nothing more to come: the stream is cut short.
        if (status == Z_BUF_ERROR && zs.avail_in == 0 && input.Left() == 0) break;
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&zs);
    if (status != Z_STREAM_END) expanded.clear();
    return status == Z_STREAM_END;
}

std::vector<uint8_t> WriteCompressedEntries(const std::vector<uint8_t>& compressorDll,
                                            const std::vector<FileEntry>& entries) {
    std::vector<uint8_t> pack;
    AppendEntry(pack, kCompressorName, compressorDll.data(), compressorDll.size());
    const std::vector<uint8_t> stream = CompressStream(WriteEntries(entries));
    pack.insert(pack.end(), stream.begin(), stream.end());
    return pack;
}

std::vector<uint8_t> AppendPack(const std::vector<uint8_t>& launcher, const std::vector<uint8_t>& pack, uint32_t mode,
                                uint32_t coreValue) {
    std::vector<uint8_t> exe(launcher);
    exe.insert(exe.end(), pack.begin(), pack.end());
    AppendU32(exe, coreValue);
    AppendU32(exe, kMagic);
    AppendU32(exe, mode);
    AppendU32(exe, CheckedLength(launcher.size(), "launcher too large"));
    return exe;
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
