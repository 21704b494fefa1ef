// compress.dll's export for one block of a block stream: the launcher
// expands blocks on several threads at once, each into a buffer of its own.
#include <windows.h>

#include "block_inflate.h"

extern "C" int __cdecl decompress_into(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
    // A decompressor per call: a block is a MiB or more, so its allocation
    // costs nothing beside the expansion, and no state is shared between the
    // callers' threads.
    BlockInflater inflater;
    return inflater.Inflate(in, inSize, out, outSize) ? 1 : 0;
}
