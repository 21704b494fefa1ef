#include "pack/tool/block_stream_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_cursor.h"

namespace kesh::pack {

namespace {

// One worker's libdeflate compressor, kept from block to block.
class BlockCompressor {
public:
    explicit BlockCompressor(int level) : m_compressor(libdeflate_alloc_compressor(level)) {
        if (m_compressor == nullptr) throw std::runtime_error("libdeflate cannot start a compressor");
    }
    ~BlockCompressor() { libdeflate_free_compressor(m_compressor); }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // The DEFLATE form of input in output when it takes at most most bytes;
    // output empty otherwise.
    void Compress(const std::vector<uint8_t>& input, size_t most, std::vector<uint8_t>& output) {
        output.resize(most);
        const size_t size = most == 0 ? 0
                                      : libdeflate_deflate_compress(m_compressor, input.data(), input.size(),
                                                                    output.data(), output.size());
        output.resize(size);
    }

private:
    libdeflate_compressor* m_compressor;
};

}  // namespace

size_t MostKeptBytes(uint32_t size, uint32_t storePermille) {
    // Kept when compressed * 1000 < size * storePermille.
    const uint64_t scaled = uint64_t{size} * storePermille;
    return scaled == 0 ? 0 : static_cast<size_t>((scaled - 1) / 1000);
}

uint32_t BlockWord(uint32_t size, size_t compressed) {
    if (compressed == 0 || compressed >= size) return kStoredBlockBit | size;
    return static_cast<uint32_t>(compressed);
}

// The pipeline: the caller fills one block at a time and hands it to the
// workers; finished blocks go out in input order. At most two blocks per
// worker are held at once, so memory stays a few blocks per core whatever
// the pack's size.
class ParallelBlockDeflate {
public:
    ParallelBlockDeflate(PatchableSink& out, uint64_t expandedSize, const BlockStreamOptions& options);
    ~ParallelBlockDeflate() { StopWorkers(); }
    ParallelBlockDeflate(const ParallelBlockDeflate&) = delete;
    ParallelBlockDeflate& operator=(const ParallelBlockDeflate&) = delete;

    void Write(const uint8_t* data, size_t size);
    void Finish();
    uint64_t StreamBytes() const { return m_streamBytes; }

private:
    struct Block {
        std::vector<uint8_t> input;
        std::vector<uint8_t> output;  // its DEFLATE form; empty when stored
        std::string failure;          // empty when compressed
        bool done = false;            // under m_lock
    };

    void StartWorkers(unsigned threads);
    void StopWorkers();
    void Work();
    void Submit();
    void EmitDoneBlocks(size_t mostLeftInFlight);
    void Emit(const Block& block);
    void CheckOpen() const;
    template <typename Step>
    void Guarded(Step step);

    PatchableSink& m_out;
    const BlockStreamOptions m_options;
    const uint64_t m_expandedSize;
    uint64_t m_indexOffset = 0;  // in the sink, of the first index word
    uint64_t m_taken = 0;        // expanded bytes written so far
    uint64_t m_streamBytes = 0;
    std::vector<uint32_t> m_index;  // a word for every block written out
    size_t m_depth = 0;

    // The writer's side, touched by the calling thread only.
    std::unique_ptr<Block> m_filling;
    std::deque<std::unique_ptr<Block>> m_inFlight;  // in input order; owns every block a worker holds
    bool m_finished = false;
    bool m_broken = false;

    // Shared with the workers, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_workReady;
    std::condition_variable m_blockDone;
    std::deque<Block*> m_waiting;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

ParallelBlockDeflate::ParallelBlockDeflate(PatchableSink& out, uint64_t expandedSize, const BlockStreamOptions& options)
    : m_out(out), m_options(options), m_expandedSize(expandedSize) {
    if (options.blockSize < kMinBlockSize || options.blockSize > kMaxBlockSize) {
        throw std::invalid_argument("block size " + std::to_string(options.blockSize));
    }
    if (options.level < 1 || options.level > kLargestBlockLevel) {
        throw std::invalid_argument("libdeflate level " + std::to_string(options.level));
    }
    if (options.storePermille < 1 || options.storePermille > 1000) {
        throw std::invalid_argument("store threshold " + std::to_string(options.storePermille));
    }
    if (expandedSize == 0) throw std::invalid_argument("a block stream of nothing");
    const uint64_t blocks = (expandedSize - 1) / options.blockSize + 1;
    if (blocks > 0xFFFFFFFFull) throw std::invalid_argument("more blocks than a 32-bit count");

    std::vector<uint8_t> head;
    AppendU32(head, kBlockStreamMagic);
    AppendU32(head, kBlockStreamFormat);
    AppendU32(head, options.blockSize);
    AppendU32(head, static_cast<uint32_t>(blocks));
    AppendU32(head, static_cast<uint32_t>(expandedSize));
    AppendU32(head, static_cast<uint32_t>(expandedSize >> 32));
    m_out.Write(head.data(), head.size());
    m_indexOffset = m_out.Position();
    // The index's place, written over by Finish.
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(blocks * 4, 1u << 16)));
    for (uint64_t left = blocks * 4; left != 0;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        m_out.Write(zeros.data(), part);
        left -= part;
    }
    m_streamBytes = BlockIndexEnd(BlockStreamHeader{options.blockSize, static_cast<uint32_t>(blocks), expandedSize});
    m_index.reserve(static_cast<size_t>(blocks));

    unsigned threads = options.threads;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    m_depth = size_t{2} * threads;
    m_filling = std::make_unique<Block>();
    m_filling->input.reserve(options.blockSize);
    StartWorkers(threads);
}

void ParallelBlockDeflate::StartWorkers(unsigned threads) {
    try {
        for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back([this] { Work(); });
    } catch (...) {
        StopWorkers();  // a thread the system would not start: the ones started must not outlive this
        throw;
    }
}

void ParallelBlockDeflate::StopWorkers() {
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
void ParallelBlockDeflate::Work() {
    std::unique_ptr<BlockCompressor> compressor;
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
            if (!compressor) compressor = std::make_unique<BlockCompressor>(m_options.level);
            const uint32_t size = static_cast<uint32_t>(block->input.size());
            compressor->Compress(block->input, MostKeptBytes(size, m_options.storePermille), block->output);
        } catch (const std::exception& e) {
            block->failure = e.what();
            if (block->failure.empty()) block->failure = "libdeflate compression failed";
        } catch (...) {
            block->failure = "libdeflate compression failed";
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            block->done = true;
        }
        m_blockDone.notify_all();
    }
}

void ParallelBlockDeflate::CheckOpen() const {
    if (m_broken) throw std::logic_error("the block stream failed earlier");
    if (m_finished) throw std::logic_error("write after the end of the block stream");
}

template <typename Step>
void ParallelBlockDeflate::Guarded(Step step) {
    try {
        step();
    } catch (...) {
        m_broken = true;
        throw;
    }
}

void ParallelBlockDeflate::Write(const uint8_t* data, size_t size) {
    CheckOpen();
    Guarded([&] {
        if (size > m_expandedSize - m_taken) {
            throw std::length_error("more bytes than the block stream's expanded size " +
                                    std::to_string(m_expandedSize));
        }
        m_taken += size;
        while (size != 0) {
            std::vector<uint8_t>& input = m_filling->input;
            const size_t take = std::min(size, m_options.blockSize - input.size());
            input.insert(input.end(), data, data + take);
            data += take;
            size -= take;
            if (input.size() == m_options.blockSize) Submit();
        }
    });
}

void ParallelBlockDeflate::Finish() {
    if (m_finished) return;
    CheckOpen();
    Guarded([&] {
        if (m_taken != m_expandedSize) {
            throw std::length_error("the block stream took " + std::to_string(m_taken) + " of its " +
                                    std::to_string(m_expandedSize) + " bytes");
        }
        if (!m_filling->input.empty()) Submit();
        EmitDoneBlocks(0);
        std::vector<uint8_t> words;
        words.reserve(m_index.size() * 4);
        for (uint32_t word : m_index) AppendU32(words, word);
        m_out.WriteAt(m_indexOffset, words.data(), words.size());
        m_finished = true;
    });
}

// Hands the filling block to the workers, starts the next one, and writes
// out what is done, waiting while every slot is taken.
void ParallelBlockDeflate::Submit() {
    Block* submitted = m_filling.get();
    m_inFlight.push_back(std::move(m_filling));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting.push_back(submitted);
    }
    m_workReady.notify_one();
    m_filling = std::make_unique<Block>();
    if (m_taken != m_expandedSize) m_filling->input.reserve(m_options.blockSize);
    EmitDoneBlocks(m_depth - 1);
}

// Writes out the blocks at the front that are done, and waits for more
// while more than mostLeftInFlight are out.
void ParallelBlockDeflate::EmitDoneBlocks(size_t mostLeftInFlight) {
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

void ParallelBlockDeflate::Emit(const Block& block) {
    if (!block.failure.empty()) throw std::runtime_error(block.failure);
    const uint32_t size = static_cast<uint32_t>(block.input.size());
    const uint32_t word = BlockWord(size, block.output.size());
    const bool stored = (word & kStoredBlockBit) != 0;
    const std::vector<uint8_t>& bytes = stored ? block.input : block.output;
    m_out.Write(bytes.data(), bytes.size());
    m_streamBytes += bytes.size();
    m_index.push_back(word);
}

BlockStreamSink::BlockStreamSink(PatchableSink& out, uint64_t expandedSize, const BlockStreamOptions& options)
    : m_deflate(std::make_unique<ParallelBlockDeflate>(out, expandedSize, options)) {}

BlockStreamSink::~BlockStreamSink() = default;

void BlockStreamSink::Write(const uint8_t* data, size_t size) { m_deflate->Write(data, size); }

void BlockStreamSink::Finish() { m_deflate->Finish(); }

uint64_t BlockStreamSink::StreamBytes() const { return m_deflate->StreamBytes(); }

}  // namespace kesh::pack
