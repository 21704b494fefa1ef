/*
 * Writes a pack's fixed parts, entry headers, the terminator and the trailer, onto a sink as
 * 32-bit fields through StoreU32, lets MemorySink write over bytes it already holds, and passes
 * DeflateSink's writes and Finish straight to a ParallelDeflate.
 */
#include "pack/tool/pack_stream_writer.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "common/byte_cursor.h"
#include "pack/tool/parallel_deflate.h"

namespace kesh::pack {

namespace {

void PutU32(ByteSink& out, uint32_t value) {
    uint8_t bytes[4];
    StoreU32(bytes, value);
    out.Write(bytes, sizeof bytes);
}

}  // namespace

void MemorySink::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    // The offset is checked first so that bytes.size() - offset cannot wrap; with 10 bytes held,
    // offset 8 and size 3 throws.
    if (offset > bytes.size() || size > bytes.size() - offset) throw std::out_of_range("write past the bytes taken");
    std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

void WriteEntryHeader(ByteSink& out, const std::string& name, uint64_t dataLength) {
    // An empty name would be read back as the terminator.
    if (name.empty() || name.size() >= kNameCapacity) throw std::length_error("pack entry name length");
    if (dataLength > std::numeric_limits<uint32_t>::max()) throw std::length_error("pack entry data length");
    PutU32(out, static_cast<uint32_t>(name.size()));
    out.Write(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    PutU32(out, static_cast<uint32_t>(dataLength));
}

void WriteTerminator(ByteSink& out) { PutU32(out, 0); }

// Trailer fields in the order AppendPack also writes them: core value, magic, mode, pack offset.
void WriteTrailer(ByteSink& out, uint32_t coreValue, uint32_t mode, uint32_t packOffset) {
    PutU32(out, coreValue);
    PutU32(out, kMagic);
    PutU32(out, mode);
    PutU32(out, packOffset);
}

DeflateSink::DeflateSink(ByteSink& out, int level, unsigned threads)
    : m_deflate(std::make_unique<ParallelDeflate>(out, level, threads)) {}

DeflateSink::~DeflateSink() = default;

void DeflateSink::Write(const uint8_t* data, size_t size) { m_deflate->Write(data, size); }

void DeflateSink::Finish() { m_deflate->Finish(); }

}  // namespace kesh::pack
