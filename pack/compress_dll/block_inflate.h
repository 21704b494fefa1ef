// compress.dll's expansion of one block of a block stream
// (pack/block_stream_format.h) with libdeflate, behind all three exports.
#pragma once

#include <libdeflate.h>

#include <cstdint>

// One libdeflate decompressor. Each thread needs its own: libdeflate is safe
// on several threads only with one decompressor each.
class BlockInflater {
public:
    BlockInflater() : m_decompressor(libdeflate_alloc_decompressor()) {}
    ~BlockInflater() {
        if (m_decompressor != nullptr) libdeflate_free_decompressor(m_decompressor);
    }
    BlockInflater(const BlockInflater&) = delete;
    BlockInflater& operator=(const BlockInflater&) = delete;

    bool Ready() const { return m_decompressor != nullptr; }

    // True when in holds exactly one raw DEFLATE stream of inSize bytes that
    // expands to exactly outSize bytes. Bytes left over after the stream's
    // end count as damage as much as a stream cut short: the index gave the
    // block that size, and the next block starts where it says.
    bool Inflate(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
        if (m_decompressor == nullptr || in == nullptr || inSize == 0) return false;
        if (out == nullptr && outSize != 0) return false;
        size_t used = 0;
        // Without a place for the expanded length, libdeflate refuses an
        // expansion shorter than outSize as well as a longer one.
        const libdeflate_result result =
            libdeflate_deflate_decompress_ex(m_decompressor, in, inSize, out, outSize, &used, nullptr);
        return result == LIBDEFLATE_SUCCESS && used == inSize;
    }

private:
    libdeflate_decompressor* m_decompressor;
};
