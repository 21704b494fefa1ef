/*
 * Hashes the pack's bytes, from begin up to where its integrity record starts, with CRC32C as
 * readers hand pieces to Consume, then compares the result with the record in Finish. While the
 * thread hashing a piece runs, the caller goes on; two auto-reset events pass one piece at a time
 * between them, so Settle must return before that piece's buffer is used again. Bytes between
 * pieces, and any left after the last one, are read from the source instead.
 */
#include "pack/pack_check_win32.h"

#include <memory>
#include <new>

#include "pack/crc32c.h"
#include "pack/pack_format.h"
#include "pack/pack_source_win32.h"

namespace kesh::pack {

namespace {

// Carries crc on over the source's bytes [from, to), read a piece at a time.
bool ExtendCrcFromSource(const PackSource& source, uint64_t from, uint64_t to, uint32_t& crc) {
    if (from >= to) return true;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadPieceBytes]);
    if (!buffer) return false;
    while (from < to) {
        // The last piece is shorter: 10 bytes left with a larger piece size read just 10.
        const uint32_t length = to - from < kReadPieceBytes ? static_cast<uint32_t>(to - from) : kReadPieceBytes;
        if (!source.ReadAt(from, buffer.get(), length)) return false;
        crc = Crc32c(crc, buffer.get(), length);
        from += length;
    }
    return true;
}

}  // namespace

PackCheck::PackCheck(const PackSource& source, uint64_t begin, uint64_t end)
    : m_source(source), m_begin(begin), m_hashedTo(begin) {
    // The record is the last kIntegrityRecordSize bytes before end, after the terminator; a pack
    // too short or an unreadable record leaves the check absent, and every call then passes.
    constexpr size_t kTail = kTerminatorSize + kIntegrityRecordSize;
    uint8_t tail[kTail];
    if (end >= begin + kTail && end <= source.Size() && source.ReadAt(end - kTail, tail, kTail) &&
        ReadIntegrityRecord(tail, m_record)) {
        m_present = true;
        m_recordStart = end - kIntegrityRecordSize;
    }
}

PackCheck::~PackCheck() {
    if (!m_thread) return;
    Settle();
    // Set only after Settle, so the worker is never mid-piece; the event wakes it to see m_stop
    // and return.
    InterlockedExchange(&m_stop, 1);
    SetEvent(m_work.get());
    WaitForSingleObject(m_thread.get(), INFINITE);
}

void PackCheck::HashNow(const uint8_t* data, size_t size) noexcept { m_crc = Crc32c(m_crc, data, size); }

DWORD WINAPI PackCheck::Worker(void* context) {
    auto* self = static_cast<PackCheck*>(context);
    for (;;) {
        WaitForSingleObject(self->m_work.get(), INFINITE);
        // A compare-exchange of 0 with 0 only reads m_stop atomically.
        if (InterlockedCompareExchange(&self->m_stop, 0, 0) != 0) return 0;
        self->HashNow(self->m_pieceData, self->m_pieceSize);
        SetEvent(self->m_done.get());
    }
}

void PackCheck::Settle() {
    if (!m_busy) return;
    WaitForSingleObject(m_done.get(), INFINITE);
    m_busy = false;
}

void PackCheck::Consume(uint64_t offset, const uint8_t* data, size_t size) {
    if (!m_present) return;
    Settle();
    // A gap: bytes no reader handed over before this piece.
    if (offset > m_hashedTo && !HashFromFile(m_hashedTo, offset < m_recordStart ? offset : m_recordStart)) return;
    // Bytes already hashed are skipped: with m_hashedTo 100, a piece at 60 of 80 bytes hashes 100
    // to 140, data moved on by 40.
    const uint64_t from = offset > m_hashedTo ? offset : m_hashedTo;
    const uint64_t end = offset + size;
    const uint64_t to = end < m_recordStart ? end : m_recordStart;
    if (to <= from) return;
    data += from - offset;
    size = static_cast<size_t>(to - from);
    m_hashedTo = to;
    // A pack of one piece is hashed at once: a thread would cost more.
    if (!m_thread && m_recordStart - m_begin > kReadPieceBytes) {
        m_work.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        m_done.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        if (m_work && m_done) m_thread.reset(CreateThread(nullptr, 64 * 1024, &Worker, this, 0, nullptr));
    }
    if (!m_thread) {
        HashNow(data, size);
        return;
    }
    m_pieceData = data;
    m_pieceSize = size;
    m_busy = true;
    SetEvent(m_work.get());
}

bool PackCheck::HashFromFile(uint64_t from, uint64_t to) {
    // The worker is idle: m_crc is this thread's to carry on.
    Settle();
    // After one failed read no more is read, and Finish returns false.
    if (!m_readFailed && !ExtendCrcFromSource(m_source, from, to, m_crc)) m_readFailed = true;
    if (!m_readFailed) m_hashedTo = to;
    return !m_readFailed;
}

bool PackCheck::CompressorMatches(uint64_t end) const {
    if (!m_present) return true;
    if (end > m_recordStart) return false;
    uint32_t crc = 0;
    // A CRC of its own from 0, separate from m_crc.
    return ExtendCrcFromSource(m_source, m_begin, end, crc) && crc == m_record.compressorCrc;
}

bool PackCheck::Finish() {
    if (!m_present) return true;
    Settle();
    if (m_hashedTo < m_recordStart) HashFromFile(m_hashedTo, m_recordStart);
    return !m_readFailed && m_crc == m_record.packCrc;
}

}  // namespace kesh::pack
