/*
 * Compresses a byte stream into one zlib stream on several threads. Input is cut into blocks of
 * kBlockSize; a worker deflates each block raw, with the preceding 32 KiB of input as its
 * dictionary, ending non-last blocks with a sync flush so their outputs join into one deflate
 * stream. Emit, handed to the workers on each Submit and on Drain, writes the zlib header before
 * the first block, appends each block's output and folds its Adler-32 into the running checksum,
 * so it must be called in submission order. Finish sends the last block, drains the workers and
 * writes the checksum. Any exception marks the object broken, and later calls throw.
 */
#include "pack/tool/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kesh::pack {

namespace {

// The farthest back a deflate match reaches.
constexpr size_t kWindow = size_t{32} << 10;

// CMF: deflate with a 32 KiB window; FLG: the level's class in its top two
// bits and check bits that make the pair a multiple of 31.
void WriteZlibHeader(ByteSink& out, int level) {
    // Level 9 gives class 3, header 0x78C0, remainder 5, and after adding 26 the bytes 78 DA;
    // level 6 gives 78 9C.
    const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (levelClass << 6);
    header += 31 - header % 31;
    const uint8_t bytes[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    out.Write(bytes, sizeof bytes);
}

// The zlib checksum is stored big-endian, whatever StoreU32 does.
void WriteBigEndianU32(ByteSink& out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.Write(bytes, sizeof bytes);
}

// One worker's raw deflate state, kept from block to block.
class RawDeflater {
public:
    explicit RawDeflater(int level) {
        // Negative window bits give raw deflate with no header or checksum of its own, so block
        // outputs can be joined and framed once.
        if (deflateInit2(&m_zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("zlib cannot start a stream");
        }
    }
    ~RawDeflater() { deflateEnd(&m_zs); }
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    // Replaces output with the deflate blocks of input, as they follow the
    // dictionary in the stream.
    void Compress(std::vector<uint8_t>& dictionary, std::vector<uint8_t>& input, bool last,
                  std::vector<uint8_t>& output) {
        // Reset for every block, so a block's bytes depend only on its dictionary and input, never
        // on which worker compressed it or what it did before.
        if (deflateReset(&m_zs) != Z_OK) throw std::runtime_error("zlib cannot restart a stream");
        if (!dictionary.empty() &&
            deflateSetDictionary(&m_zs, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
            throw std::runtime_error("zlib refused the preceding input");
        }
        m_zs.next_in = input.data();
        m_zs.avail_in = static_cast<uInt>(input.size());
        // The bound plus a margin for the flush marker; if that still fills, the loop doubles the
        // buffer.
        output.resize(deflateBound(&m_zs, static_cast<uLong>(input.size())) + 64);
        size_t produced = 0;
        // A sync flush ends the block on a byte boundary without the final bit, so the next
        // block's output follows directly; the last block finishes the stream.
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            m_zs.next_out = output.data() + produced;
            m_zs.avail_out = static_cast<uInt>(output.size() - produced);
            const int status = deflate(&m_zs, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("zlib compression failed");
            produced = output.size() - m_zs.avail_out;
            // A non-last block is done when all input is used and output space remains, meaning
            // the flush completed.
            const bool done = last ? status == Z_STREAM_END : (m_zs.avail_in == 0 && m_zs.avail_out != 0);
            if (done) break;
            // More to come only when the output was full; anything else
            // would call deflate forever.
            if (m_zs.avail_out != 0) throw std::runtime_error("zlib compression stalled");
            output.resize(output.size() * 2);
        }
        output.resize(produced);
    }

private:
    z_stream m_zs{};
};

}  // namespace

// One block of work: filled by the writer, compressed by a worker, written by Emit.
struct ParallelDeflate::Block {
    std::vector<uint8_t> dictionary;  // up to 32 KiB of input just before this block
    std::vector<uint8_t> input;
    bool last = false;
    // The worker's results.
    std::vector<uint8_t> output;
    // Replaced by the worker with the checksum of this block's input alone.
    uint32_t adler = 1;
};

ParallelDeflate::ParallelDeflate(ByteSink& out, int level, unsigned threads)
    : m_out(out), m_level(level), m_filling(std::make_unique<Block>()) {
    // Checked before any worker starts.
    if (level < 0 || level > 9) throw std::invalid_argument("zlib level " + std::to_string(level));
    m_filling->input.reserve(kBlockSize);
    m_workers = std::make_unique<OrderedWorkers<Block>>(
        threads,
        [level]() -> OrderedWorkers<Block>::Process {
            // One deflater per worker, held by a shared pointer so the returned function can be
            // copied and still keep it alive.
            auto deflater = std::make_shared<RawDeflater>(level);
            return [deflater](Block& block) {
                deflater->Compress(block.dictionary, block.input, block.last, block.output);
                block.adler = static_cast<uint32_t>(
                    adler32(adler32(0, nullptr, 0), block.input.data(), static_cast<uInt>(block.input.size())));
            };
        },
        "zlib compression failed");
}

ParallelDeflate::~ParallelDeflate() = default;

void ParallelDeflate::CheckOpen() const {
    if (m_broken) throw std::logic_error("the compressed stream failed earlier");
    if (m_finished) throw std::logic_error("write after the end of the stream");
}

void ParallelDeflate::Write(const uint8_t* data, size_t size) {
    CheckOpen();
    try {
        while (size != 0) {
            std::vector<uint8_t>& input = m_filling->input;
            // Fills the current block and submits it each time it reaches kBlockSize; a partial
            // block waits for more writes or Finish.
            const size_t take = std::min(size, kBlockSize - input.size());
            input.insert(input.end(), data, data + take);
            data += take;
            size -= take;
            if (input.size() == kBlockSize) Submit(false);
        }
    } catch (...) {
        m_broken = true;
        throw;
    }
}

void ParallelDeflate::Finish() {
    // A second Finish does nothing; after a failure, CheckOpen throws instead.
    if (m_finished) return;
    CheckOpen();
    try {
        // The last block is sent even when empty, so the deflate stream always gets its final
        // block.
        Submit(true);
        m_workers->Drain([this](const Block& block) { Emit(block); });
        // Written only after Drain has emitted every block, so the checksum covers all input.
        WriteBigEndianU32(m_out, m_adler);
        m_finished = true;
    } catch (...) {
        m_broken = true;
        throw;
    }
}

// Hands the filling block to the workers, starts the next one primed with
// its tail, and writes out what is done.
void ParallelDeflate::Submit(bool last) {
    std::unique_ptr<Block> next;
    if (!last) {
        next = std::make_unique<Block>();
        const std::vector<uint8_t>& input = m_filling->input;
        // The next block's dictionary is the last 32 KiB (or all, if shorter) of this block's
        // input, copied before the block is moved to the workers.
        next->dictionary.assign(input.end() - static_cast<std::ptrdiff_t>(std::min(kWindow, input.size())),
                                input.end());
        next->input.reserve(kBlockSize);
    }
    m_filling->last = last;
    m_workers->Submit(std::move(m_filling), [this](const Block& block) { Emit(block); });
    // After the last block, m_filling is null, which the finished flag guards against further
    // writes.
    m_filling = std::move(next);
}

void ParallelDeflate::Emit(const Block& block) {
    // The header is written at the first Emit, so nothing reaches the sink until the first block
    // is compressed.
    if (!m_headerWritten) {
        WriteZlibHeader(m_out, m_level);
        m_headerWritten = true;
    }
    m_out.Write(block.output.data(), block.output.size());
    // Combining with the block's length gives the checksum of all input so far, the same as one
    // pass over it.
    m_adler = static_cast<uint32_t>(adler32_combine(m_adler, block.adler, static_cast<z_off_t>(block.input.size())));
}

}  // namespace kesh::pack
