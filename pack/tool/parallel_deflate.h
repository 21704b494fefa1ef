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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/tool/ordered_workers.h"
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
    void Submit(bool last);
    void Emit(const Block& block);
    void CheckOpen() const;

    ByteSink& m_out;
    const int m_level;
    std::unique_ptr<Block> m_filling;
    uint32_t m_adler = 1;
    bool m_headerWritten = false;
    bool m_finished = false;
    bool m_broken = false;
    // Last, so that its threads stop before anything they use goes.
    std::unique_ptr<OrderedWorkers<Block>> m_workers;
};

}  // namespace kesh::pack
