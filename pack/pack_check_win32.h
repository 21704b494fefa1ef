// The check of a pack against its integrity record (pack/integrity_record.h),
// made while the pack is read for extraction rather than in a pass of its
// own: each piece the reader hands out is hashed on a second thread while
// the main thread writes the same piece's files, so that on a machine with
// more than one core the check hides behind the disk. The hashing thread
// only reads the pieces it is given; it never touches the game or its files.
//
// The pieces must come in the order of the file and without gaps, though
// they may repeat bytes already hashed (the expansion of a compressed pack
// reads its stream again from where the walk left it). What no reader asked
// for (the tail of a stream, a block mapped whole) is read at the end.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/unique_any_win32.h"
#include "pack/integrity_record.h"

namespace kesh::pack {

class PackSource;

class PackCheck {
public:
    // A pack from begin to end (where its trailer begins, or the end of a
    // pack file) in source; the check is present when the pack carries a
    // record there.
    PackCheck(const PackSource& source, uint64_t begin, uint64_t end);
    ~PackCheck();
    PackCheck(const PackCheck&) = delete;
    PackCheck& operator=(const PackCheck&) = delete;

    bool Present() const { return m_present; }
    // Where the record begins: the pack's bytes end there.
    uint64_t RecordStart() const { return m_recordStart; }

    // A piece of the file read at offset; it must stay unchanged until the
    // next Settle(), Consume() or Finish().
    void Consume(uint64_t offset, const uint8_t* data, size_t size);
    // Returns once the last piece given to Consume is hashed, so that its
    // buffer may be used again.
    void Settle();

    // The pack's first entry, [begin, end), read again and hashed apart:
    // true when it matches the record's compressor CRC, or there is no record.
    bool CompressorMatches(uint64_t end) const;

    // Hashes what was not handed over up to the record and compares: true
    // when the pack matches its record, or carries none.
    bool Finish();

private:
    void HashNow(const uint8_t* data, size_t size) noexcept;
    bool HashFromFile(uint64_t from, uint64_t to);
    static DWORD WINAPI Worker(void* context);

    const PackSource& m_source;
    uint64_t m_begin = 0;
    uint64_t m_recordStart = 0;
    bool m_present = false;
    IntegrityRecord m_record;

    // What is hashed so far: the bytes [m_begin, m_hashedTo).
    uint64_t m_hashedTo = 0;
    uint32_t m_crc = 0;
    bool m_readFailed = false;

    // The hashing thread and the one piece it works on. It is started for
    // the first piece of a pack of more than one piece.
    UniqueKernelObject m_thread;
    UniqueKernelObject m_work;  // set: a piece is ready, or m_stop
    UniqueKernelObject m_done;  // set: the piece is hashed
    const uint8_t* m_pieceData = nullptr;
    size_t m_pieceSize = 0;
    bool m_busy = false;
    volatile LONG m_stop = 0;
};

}  // namespace kesh::pack
