#include "pack/tool/pack_stream_writer.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "common/byte_cursor.h"

namespace kesh::pack {

namespace {

void PutU32(ByteSink& out, uint32_t value) {
    uint8_t bytes[4];
    StoreU32(bytes, value);
    out.Write(bytes, sizeof bytes);
}

// zlib counts in uInt; pieces larger than this are fed in turns.
constexpr size_t kLargestFeed = 1u << 30;
constexpr size_t kOutputPiece = 1u << 18;

}  // namespace

void WriteEntryHeader(ByteSink& out, const std::string& name, uint64_t dataLength) {
    if (name.empty() || name.size() >= kNameCapacity) throw std::length_error("pack entry name length");
    if (dataLength > std::numeric_limits<uint32_t>::max()) throw std::length_error("pack entry data length");
    PutU32(out, static_cast<uint32_t>(name.size()));
    out.Write(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    PutU32(out, static_cast<uint32_t>(dataLength));
}

void WriteTerminator(ByteSink& out) { PutU32(out, 0); }

void WriteTrailer(ByteSink& out, uint32_t coreValue, uint32_t mode, uint32_t packOffset) {
    PutU32(out, coreValue);
    PutU32(out, kMagic);
    PutU32(out, mode);
    PutU32(out, packOffset);
}

struct DeflateSink::State {
    z_stream zs{};
    bool ended = false;
    std::vector<uint8_t> piece = std::vector<uint8_t>(kOutputPiece);
};

DeflateSink::DeflateSink(ByteSink& out) : m_out(out), m_state(std::make_unique<State>()) {
    if (deflateInit(&m_state->zs, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("zlib cannot start a stream");
}

DeflateSink::~DeflateSink() { deflateEnd(&m_state->zs); }

void DeflateSink::Pump(bool finish) {
    z_stream& zs = m_state->zs;
    for (;;) {
        zs.next_out = m_state->piece.data();
        zs.avail_out = static_cast<uInt>(m_state->piece.size());
        const int status = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) throw std::runtime_error("zlib compression failed");
        const size_t produced = m_state->piece.size() - zs.avail_out;
        if (produced != 0) m_out.Write(m_state->piece.data(), produced);
        if (finish ? status == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) return;
    }
}

void DeflateSink::Write(const uint8_t* data, size_t size) {
    if (m_state->ended) throw std::logic_error("write after the end of the stream");
    while (size != 0) {
        const size_t feed = size < kLargestFeed ? size : kLargestFeed;
        m_state->zs.next_in = const_cast<Bytef*>(data);
        m_state->zs.avail_in = static_cast<uInt>(feed);
        Pump(false);
        data += feed;
        size -= feed;
    }
}

void DeflateSink::Finish() {
    if (m_state->ended) return;
    m_state->zs.next_in = nullptr;
    m_state->zs.avail_in = 0;
    Pump(true);
    m_state->ended = true;
}

}  // namespace kesh::pack
