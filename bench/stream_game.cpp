/*
 * Rebuilds a plain game so that its pack holds the compressor library's entry, then one deflate
 * stream of the plain game's entries and terminator, then a zero terminator and a new integrity
 * record. VectorSink lets the deflater append straight onto the pack buffer, and Fail reports each
 * refusal. The launcher bytes, mode and core value are carried over from the plain game.
 */
#include "bench/stream_game.h"

#include <cstdio>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/crc32c.h"
#include "pack/integrity_record.h"
#include "pack/pack_format.h"
#include "pack/tool/parallel_deflate.h"
#include "pack/tool/pack_writer.h"
#include "testkit/byte_file.h"

namespace kesh::bench {

namespace {

using Bytes = std::vector<uint8_t>;

// Appends every write to a vector the caller owns, which must outlive the sink.
class VectorSink : public pack::ByteSink {
public:
    explicit VectorSink(Bytes& bytes) : m_bytes(bytes) {}
    void Write(const uint8_t* data, size_t size) override { m_bytes.insert(m_bytes.end(), data, data + size); }

private:
    Bytes& m_bytes;
};

// Prints the reason to standard error and returns false, so callers can return its result
// directly.
bool Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "stream-game: %s: %s\n", what, path.c_str());
    return false;
}

}  // namespace

bool WriteStreamGame(const std::string& plainGame, const std::string& compressorDll, const std::string& out) {
    Bytes game, dll;
    if (!testkit::ReadBytes(plainGame, game)) return Fail("cannot read", plainGame);
    if (!testkit::ReadBytes(compressorDll, dll)) return Fail("cannot read", compressorDll);
    pack::Trailer trailer;
    constexpr size_t kTail = pack::kTerminatorSize + pack::kIntegrityRecordSize;
    pack::IntegrityRecord record;
    // The bytes between the pack start and the trailer must hold at least a terminator and a
    // record, and the record is read from just before the trailer.
    if (pack::ReadTrailer(game.data(), game.size(), trailer) != pack::Result::Ok ||
        game.size() - pack::kTrailerSize - trailer.packOffset < kTail ||
        !pack::ReadIntegrityRecord(game.data() + game.size() - pack::kTrailerSize - kTail, record)) {
        return Fail("not a plain game with an integrity record", plainGame);
    }
    // The entries with their terminator: what the stream expands to.
    const uint8_t* entries = game.data() + trailer.packOffset;
    // Only the record and the trailer are cut off, so this span keeps the plain pack's own
    // terminator.
    const size_t entriesSize = game.size() - pack::kTrailerSize - pack::kIntegrityRecordSize - trailer.packOffset;

    Bytes packBytes = pack::WriteEntries({{pack::kCompressorName, dll}});
    packBytes.resize(packBytes.size() - pack::kTerminatorSize);  // the stream follows the compressor's entry
    const size_t compressorEnd = packBytes.size();
    {
        VectorSink sink(packBytes);
        pack::ParallelDeflate deflate(sink, 9, 0);
        deflate.Write(entries, entriesSize);
        deflate.Finish();
    }
    AppendU32(packBytes, 0);  // the terminator before the record
    pack::IntegrityRecord streamRecord;
    // Both checksums are taken before room for the record is added: packCrc covers the compressor
    // entry, the stream and the terminator, while compressorCrc stops at compressorEnd.
    streamRecord.packCrc = pack::Crc32c(0, packBytes.data(), packBytes.size());
    streamRecord.compressorCrc = pack::Crc32c(0, packBytes.data(), compressorEnd);
    packBytes.resize(packBytes.size() + pack::kIntegrityRecordSize);
    pack::StoreIntegrityRecord(packBytes.data() + packBytes.size() - pack::kIntegrityRecordSize, streamRecord);

    const Bytes launcher(game.begin(), game.begin() + trailer.packOffset);
    if (!testkit::WriteBytes(out, pack::AppendPack(launcher, packBytes, trailer.mode, trailer.coreValue))) {
        return Fail("cannot write", out);
    }
    return true;
}

}  // namespace kesh::bench
