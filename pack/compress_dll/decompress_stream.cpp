// compress.dll's streaming export: expands the zlib stream behind the
// "compress.dll" entry a piece at a time, so that neither the launcher nor
// the library holds the whole pack. Bytes after the end of the stream are
// ignored, as decompress_block ignores them.
#include <windows.h>

#include <memory>
#include <new>

#include "inflate_loop.h"
#include "pack/decompressor_api_win32.h"

namespace {

using kesh::pack::DecompressReadFn;
using kesh::pack::DecompressWriteFn;

constexpr uInt kOutputPiece = 256 * 1024;

// The pieces the launcher's read hands out.
class CallbackInput {
public:
    CallbackInput(DecompressReadFn read, void* context) : m_read(read), m_context(context) {}
    bool Next(const Bytef*& piece, uInt& size) {
        const uint8_t* given = nullptr;
        const uint32_t length = m_read(m_context, &given);
        piece = given;
        size = length;
        return length != 0 && given != nullptr;
    }

private:
    DecompressReadFn m_read;
    void* m_context;
};

// One buffer, handed to the launcher's write each time it is filled.
class CallbackOutput {
public:
    CallbackOutput(DecompressWriteFn write, void* context)
        : m_write(write), m_context(context), m_buffer(new (std::nothrow) Bytef[kOutputPiece]) {}
    bool Ready() const { return static_cast<bool>(m_buffer); }
    bool Room(Bytef*& at, uInt& size) {
        at = m_buffer.get();
        size = kOutputPiece;
        return true;
    }
    bool Produced(uInt size) { return size == 0 || m_write(m_context, m_buffer.get(), size) != 0; }

private:
    DecompressWriteFn m_write;
    void* m_context;
    std::unique_ptr<Bytef[]> m_buffer;
};

}  // namespace

extern "C" int __cdecl decompress_stream(DecompressReadFn read, DecompressWriteFn write, void* context) {
    if (read == nullptr || write == nullptr) return 0;
    CallbackInput input(read, context);
    CallbackOutput output(write, context);
    if (!output.Ready()) return 0;
    return InflateAll(input, output) ? 1 : 0;
}
