#include "pack/block_expansion_win32.h"

#include <memory>
#include <new>

#include "common/byte_cursor.h"
#include "common/progress.h"
#include "common/unique_any_win32.h"
#include "pack/pack_check_win32.h"
#include "pack/pack_source_win32.h"

namespace kesh::pack {

namespace {

// The most blocks between the one read last and the one handed on next.
constexpr uint32_t kSlots = 16;
// How long the main thread waits for a decoding thread before it lets the
// progress window answer the player again.
constexpr DWORD kPumpMs = 100;
// Reserved, not committed: the decompressor keeps its state on the heap.
constexpr SIZE_T kThreadStack = 256 * 1024;

// The index, one block's place after another, read from the file a window
// of words at a time.
class IndexWindow {
public:
    IndexWindow(const PackSource& source, uint64_t streamOffset, uint64_t streamBytes, const BlockStreamHeader& header)
        : m_source(source),
          m_at(streamOffset + kBlockStreamHeaderSize),
          m_left(header.blockCount),
          m_walk(header, streamBytes) {}

    // The next block's place; false after the last, or at a damaged or
    // unreadable index (Damaged() then tells).
    bool Next(BlockSpan& span) {
        if (m_damaged || (m_next == m_count && m_left == 0)) return false;
        if (m_next == m_count) {
            m_count = m_left < kIndexWindowWords ? m_left : kIndexWindowWords;
            m_next = 0;
            if (!m_words) m_words.reset(new (std::nothrow) uint8_t[4 * kIndexWindowWords]);
            if (!m_words || !m_source.ReadAt(m_at, m_words.get(), 4 * m_count)) {
                m_damaged = true;
                return false;
            }
            m_at += 4 * m_count;
            m_left -= m_count;
        }
        m_damaged = m_walk.Next(LoadU32(m_words.get() + 4 * m_next++), span) != BlockStreamResult::Ok;
        return !m_damaged;
    }

    bool Damaged() const { return m_damaged; }

private:
    const PackSource& m_source;
    uint64_t m_at;    // of the next window in the file
    uint32_t m_left;  // words not yet read from the file
    BlockIndexWalk m_walk;
    std::unique_ptr<uint8_t[]> m_words;
    uint32_t m_count = 0;  // words in the window
    uint32_t m_next = 0;   // the next of them
    bool m_damaged = false;
};

// The bytes a block takes from its reading: as stored, and its expansion
// unless it is stored.
uint64_t BlockBytes(const BlockSpan& span) {
    return span.storedSize + (span.stored ? 0 : static_cast<uint64_t>(span.expandedSize));
}

// One block from its reading to its handing on.
struct Slot {
    BlockSpan span;
    std::unique_ptr<uint8_t[]> stored;    // as read from the file; of a compressed block, until decoded and hashed
    std::unique_ptr<uint8_t[]> expanded;  // empty for a stored block: stored is its expansion
    UniqueKernelObject done;              // set once a decoding thread is through with it
    volatile LONG decoded = 0;            // the same, for a look that does not wait
    bool whole = false;                   // it expanded to exactly its size
    uint64_t held = 0;                    // of its bytes still held
};

void Decode(DecompressIntoFn decompress, Slot& slot) {
    slot.whole = decompress(slot.stored.get(), slot.span.storedSize, slot.expanded.get(), slot.span.expandedSize) != 0;
    InterlockedExchange(&slot.decoded, 1);
    SetEvent(slot.done.get());
}

// The decoding threads and the queue of blocks that wait for them. Each
// thread takes the next block in the queue; the main thread waits for each
// block in turn through its slot's event.
class Decoders {
public:
    explicit Decoders(DecompressIntoFn decompress) : m_decompress(decompress) {}
    ~Decoders() { Stop(); }
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    // Where no thread can be started, Submit decodes on the caller's thread.
    void Start(unsigned threads) {
        m_work.reset(CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr));
        if (!m_work) return;
        for (; m_threadCount < threads; ++m_threadCount) {
            m_threads[m_threadCount].reset(
                CreateThread(nullptr, kThreadStack, &Work, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
            if (!m_threads[m_threadCount]) break;
        }
    }

    void Submit(Slot& slot) {
        if (m_threadCount == 0) {
            Decode(m_decompress, slot);
            return;
        }
        // At most kSlots blocks are in flight, so a place is taken again
        // only after its block was decoded and handed on.
        m_queue[m_submitted++ % kSlots] = &slot;
        ReleaseSemaphore(m_work.get(), 1, nullptr);
    }

    // Returns once no thread runs: a block being decoded is finished first.
    void Stop() {
        if (m_threadCount == 0) return;
        InterlockedExchange(&m_stop, 1);
        ReleaseSemaphore(m_work.get(), static_cast<LONG>(m_threadCount), nullptr);
        for (unsigned i = 0; i < m_threadCount; ++i) WaitForSingleObject(m_threads[i].get(), INFINITE);
        m_threadCount = 0;
    }

private:
    static DWORD WINAPI Work(void* context) {
        auto* self = static_cast<Decoders*>(context);
        for (;;) {
            WaitForSingleObject(self->m_work.get(), INFINITE);
            if (InterlockedCompareExchange(&self->m_stop, 0, 0) != 0) return 0;
            const LONG taken = InterlockedIncrement(&self->m_taken) - 1;
            Decode(self->m_decompress, *self->m_queue[static_cast<uint32_t>(taken) % kSlots]);
        }
    }

    DecompressIntoFn m_decompress;
    UniqueKernelObject m_work;  // counts the blocks submitted and not yet taken
    UniqueKernelObject m_threads[kMostThreads];
    unsigned m_threadCount = 0;
    Slot* m_queue[kSlots] = {};
    uint32_t m_submitted = 0;
    volatile LONG m_taken = 0;
    volatile LONG m_stop = 0;
};

unsigned DecodingThreads(uint32_t compressedBlocks) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    unsigned threads = info.dwNumberOfProcessors < kMostThreads ? info.dwNumberOfProcessors : kMostThreads;
    if (threads > compressedBlocks) threads = compressedBlocks;
    return threads;
}

class Pipeline {
public:
    Pipeline(const PackSource& source, uint64_t streamOffset, PackCheck& check, DecompressIntoFn decompress,
             ExpandedBytes& out)
        : m_source(source), m_streamOffset(streamOffset), m_check(check), m_out(out), m_decoders(decompress) {}

    // The threads end before the blocks' buffers go, and so does the hash of
    // the last one read.
    ~Pipeline() {
        m_decoders.Stop();
        m_check.Settle();
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    BlockExpansionEnd Run(IndexWindow& index, uint32_t blockCount, unsigned threads) {
        for (Slot& slot : m_slots) {
            slot.done.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            if (!slot.done) return BlockExpansionEnd::Damaged;
        }
        if (threads != 0) m_decoders.Start(threads);
        BlockSpan next;
        bool haveNext = index.Next(next);
        uint32_t read = 0;
        uint64_t held = 0;  // stored and expanded bytes of the blocks in flight
        for (uint32_t handed = 0; handed < blockCount; ++handed) {
            // Read ahead while a slot and the memory allow, and the block to
            // hand on next in any case.
            for (;;) {
                if (!haveNext || read - handed == kSlots) break;
                if (read != handed && held + BlockBytes(next) > kBlockMemory) {
                    held -= GiveBackStored(handed, read);
                    if (held + BlockBytes(next) > kBlockMemory) break;
                }
                Slot& slot = m_slots[read % kSlots];
                if (!Fill(slot, next)) return BlockExpansionEnd::Damaged;
                held += slot.held;
                ++read;
                haveNext = index.Next(next);
            }
            if (read == handed) return BlockExpansionEnd::Damaged;
            Slot& slot = m_slots[handed % kSlots];
            const BlockExpansionEnd end = HandOn(slot);
            if (end != BlockExpansionEnd::Whole) return end;
            // The check may still hash the last block read.
            if (handed + 1 == read) m_check.Settle();
            held -= slot.held;
            slot.stored.reset();
            slot.expanded.reset();
        }
        return BlockExpansionEnd::Whole;
    }

private:
    // Frees what the compressed blocks read after handed hold as stored,
    // once they are decoded and hashed (all but the last one read are
    // hashed); the bytes freed.
    uint64_t GiveBackStored(uint32_t handed, uint32_t read) {
        uint64_t freed = 0;
        for (uint32_t k = handed; k + 1 < read; ++k) {
            Slot& slot = m_slots[k % kSlots];
            if (slot.span.stored || !slot.stored || InterlockedCompareExchange(&slot.decoded, 0, 0) == 0) continue;
            slot.stored.reset();
            slot.held -= slot.span.storedSize;
            freed += slot.span.storedSize;
        }
        return freed;
    }

    bool Fill(Slot& slot, const BlockSpan& span) {
        slot.span = span;
        slot.held = BlockBytes(span);
        slot.decoded = 0;
        slot.stored.reset(new (std::nothrow) uint8_t[span.storedSize]);
        if (!span.stored) slot.expanded.reset(new (std::nothrow) uint8_t[span.expandedSize]);
        const uint64_t at = m_streamOffset + span.offset;
        if (!slot.stored || (!span.stored && !slot.expanded) ||
            !m_source.ReadAt(at, slot.stored.get(), span.storedSize)) {
            return false;
        }
        // Hashed on the check's thread while this one reads on.
        m_check.Consume(at, slot.stored.get(), span.storedSize);
        if (!span.stored) m_decoders.Submit(slot);
        return true;
    }

    BlockExpansionEnd HandOn(Slot& slot) {
        if (!slot.span.stored) {
            // In short waits, so that the progress window keeps answering and
            // a Cancel is seen while the block is decoded.
            while (WaitForSingleObject(slot.done.get(), kPumpMs) == WAIT_TIMEOUT) {
                if (!AdvancePackWork(0)) return BlockExpansionEnd::Cancelled;
            }
            if (!slot.whole) return BlockExpansionEnd::Damaged;
        }
        const uint8_t* bytes = slot.span.stored ? slot.stored.get() : slot.expanded.get();
        const uint32_t size = slot.span.expandedSize;
        for (uint32_t at = 0; at < size; at += kOutputPiece) {
            const uint32_t piece = size - at < kOutputPiece ? size - at : kOutputPiece;
            if (!m_out.Take(bytes + at, piece)) return BlockExpansionEnd::Stopped;
            // The bar moves by the block's stored bytes once it is handed on.
            if (!AdvancePackWork(at + piece == size ? slot.span.storedSize : 0)) return BlockExpansionEnd::Cancelled;
        }
        return BlockExpansionEnd::Whole;
    }

    const PackSource& m_source;
    uint64_t m_streamOffset;
    PackCheck& m_check;
    ExpandedBytes& m_out;
    // Declared before the decoders, so that they are stopped first.
    Slot m_slots[kSlots];
    Decoders m_decoders;
};

}  // namespace

BlockExpansion::BlockExpansion(const PackSource& source, uint64_t streamOffset, uint64_t streamBytes)
    : m_source(source), m_streamOffset(streamOffset), m_streamBytes(streamBytes) {}

BlockStreamResult BlockExpansion::Open() {
    uint8_t head[kBlockStreamHeaderSize];
    const uint32_t length = m_streamBytes < sizeof head ? static_cast<uint32_t>(m_streamBytes) : sizeof head;
    if (!m_source.ReadAt(m_streamOffset, head, length)) return BlockStreamResult::Damaged;
    const BlockStreamResult result = ReadBlockStreamHeader(head, length, m_streamBytes, m_header);
    if (result != BlockStreamResult::Ok) return result;
    IndexWindow index(m_source, m_streamOffset, m_streamBytes, m_header);
    BlockSpan span;
    while (index.Next(span)) m_compressedBlocks += span.stored ? 0 : 1;
    return index.Damaged() ? BlockStreamResult::Damaged : BlockStreamResult::Ok;
}

BlockExpansionEnd BlockExpansion::Run(DecompressIntoFn decompress, PackCheck& check, ExpandedBytes& out) {
    if (m_compressedBlocks != 0 && decompress == nullptr) return BlockExpansionEnd::Damaged;
    IndexWindow index(m_source, m_streamOffset, m_streamBytes, m_header);
    Pipeline pipeline(m_source, m_streamOffset, check, decompress, out);
    return pipeline.Run(index, m_header.blockCount, DecodingThreads(m_compressedBlocks));
}

}  // namespace kesh::pack
