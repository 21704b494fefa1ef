// Writing packs for the pack tool and the tests; the launcher reads them
// with pack/pack_format.cpp alone.
#include "pack/tool/pack_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/byte_cursor.h"
#include "pack/tool/pack_stream_reader.h"
#include "pack/tool/pack_stream_writer.h"

namespace kesh::pack {

namespace {

// Narrows a size to 32 bits, throwing std::length_error with the given message when it does not
// fit.
uint32_t CheckedLength(size_t length, const char* what) {
    if (length > std::numeric_limits<uint32_t>::max()) throw std::length_error(what);
    return static_cast<uint32_t>(length);
}

// The in-memory form of WriteEntryHeader followed by the data itself, with the same limits on name
// and data length.
void AppendEntry(std::vector<uint8_t>& out, const std::string& name, const uint8_t* data, size_t size) {
    if (name.empty() || name.size() >= kNameCapacity) throw std::length_error("pack entry name length");
    AppendU32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    AppendU32(out, CheckedLength(size, "pack entry data length"));
    out.insert(out.end(), data, data + size);
}

}  // namespace

std::vector<uint8_t> WriteEntries(const std::vector<FileEntry>& entries) {
    std::vector<uint8_t> pack;
    for (const FileEntry& entry : entries) {
        AppendEntry(pack, entry.name, entry.data.data(), entry.data.size());
    }
    // The terminator: a name length of 0.
    AppendU32(pack, 0);
    return pack;
}

std::vector<uint8_t> CompressStream(const std::vector<uint8_t>& bytes) {
    // Inputs of 4 GiB or more are refused; compress2 then lowers bound to the size it really
    // wrote, which the resize keeps.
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
    // A null pointer is read as no input, so the stream is reported cut short.
    ByteCursor input(data, data == nullptr ? 0 : size);
    uint8_t chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        if (zs.avail_in == 0) {
            // Input goes to zlib in pieces of at most 1 MiB so avail_in, a uInt, holds the count.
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
        // An expansion reaching 4 GiB ends the loop after this chunk, and the result is cleared
        // below.
        if (produced > std::numeric_limits<uint32_t>::max() - expanded.size()) status = Z_MEM_ERROR;
        expanded.insert(expanded.end(), chunk, chunk + produced);
        // Input all used and nothing more to come: the stream is cut short.
        if (status == Z_BUF_ERROR && zs.avail_in == 0 && input.Left() == 0) break;
        // A buffer error while input remains only means no progress this turn; the loop tries
        // again.
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&zs);
    // Any end other than the stream's end leaves expanded empty and returns false.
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

std::vector<uint8_t> WriteBlockStream(const std::vector<uint8_t>& bytes, const BlockStreamOptions& options) {
    MemorySink out;
    // The sink is told the total size before any byte is written; Finish must follow Write.
    BlockStreamSink blocks(out, bytes.size(), options);
    blocks.Write(bytes.data(), bytes.size());
    blocks.Finish();
    return std::move(out.bytes);
}

std::vector<uint8_t> WriteBlockCompressedEntries(const std::vector<uint8_t>& compressorDll,
                                                 const std::vector<FileEntry>& entries,
                                                 const BlockStreamOptions& options) {
    std::vector<uint8_t> pack;
    AppendEntry(pack, kCompressorName, compressorDll.data(), compressorDll.size());
    const std::vector<uint8_t> stream = WriteBlockStream(WriteEntries(entries), options);
    pack.insert(pack.end(), stream.begin(), stream.end());
    return pack;
}

// Reads 64 KiB pieces until one comes back short; success requires the source to have ended and
// not be damaged, so bytes after the last block are never read and a cut stream fails.
bool ExpandBlockStream(const uint8_t* data, size_t size, std::vector<uint8_t>& expanded) {
    expanded.clear();
    MemorySource in(data, size);
    BlockStreamSource blocks(in);
    uint8_t piece[1u << 16];
    for (;;) {
        const size_t got = blocks.Read(piece, sizeof piece);
        if (got > std::numeric_limits<uint32_t>::max() - expanded.size()) break;
        expanded.insert(expanded.end(), piece, piece + got);
        if (got < sizeof piece) break;
    }
    if (!blocks.Ended() || blocks.Damaged()) {
        expanded.clear();
        return false;
    }
    return true;
}

// Layout: launcher, pack, then the 16-byte trailer whose last field is the launcher size; a
// 200000-byte launcher with a 5000-byte pack gives a 205016-byte file with the trailer at 205000.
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

}  // namespace kesh::pack
