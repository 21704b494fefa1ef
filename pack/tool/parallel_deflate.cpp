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
    const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (levelClass << 6);
    header += 31 - header % 31;
    const uint8_t bytes[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    out.Write(bytes, sizeof bytes);
}

void WriteBigEndianU32(ByteSink& out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.Write(bytes, sizeof bytes);
}

// One worker's raw deflate state, kept from block to block.
class RawDeflater {
public:
    explicit RawDeflater(int level) {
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
        if (deflateReset(&m_zs) != Z_OK) throw std::runtime_error("zlib cannot restart a stream");
        if (!dictionary.empty() &&
            deflateSetDictionary(&m_zs, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
            throw std::runtime_error("zlib refused the preceding input");
        }
        m_zs.next_in = input.data();
        m_zs.avail_in = static_cast<uInt>(input.size());
        output.resize(deflateBound(&m_zs, static_cast<uLong>(input.size())) + 64);
        size_t produced = 0;
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            m_zs.next_out = output.data() + produced;
            m_zs.avail_out = static_cast<uInt>(output.size() - produced);
            const int status = deflate(&m_zs, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("zlib compression failed");
            produced = output.size() - m_zs.avail_out;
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

struct ParallelDeflate::Block {
    std::vector<uint8_t> dictionary;  // up to 32 KiB of input just before this block
    std::vector<uint8_t> input;
    bool last = false;
    // The worker's results, read by the writer once done is set.
    std::vector<uint8_t> output;
    uint32_t adler = 1;
    std::string failure;  // empty when compressed
    bool done = false;    // under m_lock
};

ParallelDeflate::ParallelDeflate(ByteSink& out, int level, unsigned threads)
    : m_out(out), m_level(level), m_filling(std::make_unique<Block>()) {
    if (level < 0 || level > 9) throw std::invalid_argument("zlib level " + std::to_string(level));
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    m_depth = size_t{2} * threads;
    m_filling->input.reserve(kBlockSize);
    StartWorkers(threads);
}

ParallelDeflate::~ParallelDeflate() { StopWorkers(); }

void ParallelDeflate::StartWorkers(unsigned threads) {
    try {
        for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back([this] { Work(); });
    } catch (...) {
        StopWorkers();  // a thread the system would not start: the ones started must not outlive this
        throw;
    }
}

void ParallelDeflate::StopWorkers() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
}

// A worker ends a block it has begun even when asked to stop: the block
// stays owned by m_inFlight until the workers are joined.
void ParallelDeflate::Work() {
    std::unique_ptr<RawDeflater> deflater;
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_workReady.wait(hold, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping) return;
            block = m_waiting.front();
            m_waiting.pop_front();
        }
        try {
            if (!deflater) deflater = std::make_unique<RawDeflater>(m_level);
            deflater->Compress(block->dictionary, block->input, block->last, block->output);
            block->adler = static_cast<uint32_t>(
                adler32(adler32(0, nullptr, 0), block->input.data(), static_cast<uInt>(block->input.size())));
        } catch (const std::exception& e) {
            block->failure = e.what();
            if (block->failure.empty()) block->failure = "zlib compression failed";
        } catch (...) {
            block->failure = "zlib compression failed";
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            block->done = true;
        }
        m_blockDone.notify_all();
    }
}

void ParallelDeflate::CheckOpen() const {
    if (m_broken) throw std::logic_error("the compressed stream failed earlier");
    if (m_finished) throw std::logic_error("write after the end of the stream");
}

void ParallelDeflate::Write(const uint8_t* data, size_t size) {
    CheckOpen();
    try {
        while (size != 0) {
            std::vector<uint8_t>& input = m_filling->input;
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
    if (m_finished) return;
    CheckOpen();
    try {
        Submit(true);
        EmitDoneBlocks(0);
        WriteBigEndianU32(m_out, m_adler);
        m_finished = true;
    } catch (...) {
        m_broken = true;
        throw;
    }
}

// Hands the filling block to the workers, starts the next one primed with
// its tail, and writes out what is done, waiting while every slot is taken.
void ParallelDeflate::Submit(bool last) {
    std::unique_ptr<Block> next;
    if (!last) {
        next = std::make_unique<Block>();
        const std::vector<uint8_t>& input = m_filling->input;
        next->dictionary.assign(input.end() - static_cast<std::ptrdiff_t>(std::min(kWindow, input.size())),
                                input.end());
        next->input.reserve(kBlockSize);
    }
    m_filling->last = last;
    Block* submitted = m_filling.get();
    m_inFlight.push_back(std::move(m_filling));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting.push_back(submitted);
    }
    m_workReady.notify_one();
    m_filling = std::move(next);
    EmitDoneBlocks(m_depth - 1);
}

// Writes out the blocks at the front that are done, and waits for more
// while more than mostLeftInFlight are out.
void ParallelDeflate::EmitDoneBlocks(size_t mostLeftInFlight) {
    while (!m_inFlight.empty()) {
        const Block& front = *m_inFlight.front();
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_inFlight.size() > mostLeftInFlight) {
                m_blockDone.wait(hold, [&front] { return front.done; });
            } else if (!front.done) {
                return;
            }
        }
        Emit(front);
        m_inFlight.pop_front();
    }
}

void ParallelDeflate::Emit(const Block& block) {
    if (!block.failure.empty()) throw std::runtime_error(block.failure);
    if (!m_headerWritten) {
        WriteZlibHeader(m_out, m_level);
        m_headerWritten = true;
    }
    m_out.Write(block.output.data(), block.output.size());
    m_adler = static_cast<uint32_t>(adler32_combine(m_adler, block.adler, static_cast<z_off_t>(block.input.size())));
}

}  // namespace kesh::pack
