// The calls between the launcher and compress.dll, the decompressor that a
// compressed pack carries as its first entry. The launcher, the library and
// the tests share these types.
//
//   decompress_block(data, length) -> HGLOBAL
//       The whole expansion in one movable global block, or -1 (all bits
//       set) for a damaged or incomplete stream. Every decompressor has it.
//   decompress_stream(read, write, context) -> int
//       The project's decompressor also has this one: it pulls the stream in
//       pieces through read and hands the expansion to write in pieces, so
//       that neither side ever holds the whole pack. 1 when the stream was
//       whole and write took every piece; 0 for a damaged or incomplete
//       stream, or when write refused a piece (the expansion then stops).
//   decompress_into(in, inSize, out, outSize) -> int
//       One block of a block stream (pack/block_stream_format.h): inSize
//       bytes of raw DEFLATE expanded into the caller's buffer. 1 when they
//       expand to exactly outSize bytes; 0 otherwise, and out then holds
//       nothing the caller may use. Safe to call from several threads at
//       once. decompress_block and decompress_stream take both forms.
#pragma once

#include <cstdint>

#include "pack/block_stream_format.h"

namespace kesh::pack {

inline constexpr const char kStreamExport[] = "decompress_stream";
inline constexpr const auto& kBlockExport = kBlockDecoderExport;

extern "C" {
// The next piece of the compressed stream: its address in *piece and its
// length as the result; 0 when there is no more. A piece stays valid until
// the next call.
typedef uint32_t(__cdecl* DecompressReadFn)(void* context, const uint8_t** piece);
// The next piece of the expansion, valid for the call only; 0 stops it.
typedef int(__cdecl* DecompressWriteFn)(void* context, const uint8_t* piece, uint32_t length);
typedef int(__cdecl* DecompressStreamFn)(DecompressReadFn read, DecompressWriteFn write, void* context);
typedef int(__cdecl* DecompressIntoFn)(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize);
}

}  // namespace kesh::pack
