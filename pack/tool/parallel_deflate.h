// One zlib stream (RFC 1950) made on every core. The input is cut into
// blocks of kBlockSize; each block is compressed on its own as raw deflate,
// primed with the 32 KiB of input before it (so that matches reach back
// across the cut as in one stream) and ended on a byte boundary with a sync
// flush, the last one with the final block. The blocks go out in order
// between the zlib header and the Adler-32 of the whole input, so any
// inflater reads the result as one stream. The bytes depend on the input
// and the level only, never on the number of threads or on how the input
// was cut into writes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pack/tool/pack_stream_writer.h"

namespace kesh::pack {

class ParallelDeflate {
public:
    // Large enough that the restart of each block costs well under a
    // thousandth of the ratio, small enough that every core has blocks to
    // work on in a game of a few MiB.
    static constexpr size_t kBlockSize = size_t{1} << 20;

    // level 0..9 (std::invalid_argument otherwise); threads 0 means one per
    // core. At most two blocks per thread are held at once: Write waits
    // while they are all taken.
    ParallelDeflate(ByteSink& out, int level, unsigned threads);
    // Stops and joins the workers, whether or not Finish ran or succeeded.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Both throw what the sink throws, and std::runtime_error when zlib
    // fails; after a throw the stream is broken and every later call throws
    // std::logic_error. Finish ends the stream once; a second call does
    // nothing.
    void Write(const uint8_t* data, size_t size);
    void Finish();

private:
    struct Block;
    void StartWorkers(unsigned threads);
    void StopWorkers();
    void Work();
    void Submit(bool last);
    void EmitDoneBlocks(size_t mostLeftInFlight);
    void Emit(const Block& block);
    void CheckOpen() const;

    ByteSink& m_out;
    const int m_level;
    size_t m_depth = 0;  // most blocks submitted and not yet written out

    // The writer's side, touched by the calling thread only.
    std::unique_ptr<Block> m_filling;
    std::deque<std::unique_ptr<Block>> m_inFlight;  // in input order; owns every block a worker holds
    uint32_t m_adler = 1;
    bool m_headerWritten = false;
    bool m_finished = false;
    bool m_broken = false;

    // Shared with the workers, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_workReady;
    std::condition_variable m_blockDone;
    std::deque<Block*> m_waiting;  // submitted, not yet taken by a worker
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace kesh::pack
