// compress.dll's streaming export: expands the zlib stream behind the
// "compress.dll" entry a piece at a time, so that neither the launcher nor
// the library holds the whole pack. Bytes after the end of the stream are
// ignored, as decompress_block ignores them.
#include <windows.h>
#include <zlib.h>

#include <memory>

#include "pack/decompressor_api_win32.h"

namespace {

using kesh::pack::DecompressReadFn;
using kesh::pack::DecompressWriteFn;

constexpr uInt kOutputPiece = 256 * 1024;

class Inflater {
public:
    Inflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() {
        if (m_ready) inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool Ready() const { return m_ready; }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

bool Expand(DecompressReadFn read, DecompressWriteFn write, void* context) {
    Inflater inflater;
    if (!inflater.Ready()) return false;
    std::unique_ptr<Bytef[]> output(new (std::nothrow) Bytef[kOutputPiece]);
    if (!output) return false;
    z_stream& zs = inflater.Stream();
    bool inputEnded = false;
    for (;;) {
        if (zs.avail_in == 0 && !inputEnded) {
            const uint8_t* piece = nullptr;
            const uint32_t length = read(context, &piece);
            if (length == 0 || piece == nullptr) {
                inputEnded = true;
            } else {
                zs.next_in = const_cast<Bytef*>(piece);
                zs.avail_in = length;
            }
        }
        zs.next_out = output.get();
        zs.avail_out = kOutputPiece;
        const int status = inflate(&zs, Z_NO_FLUSH);
        const uInt produced = kOutputPiece - zs.avail_out;
        if (produced != 0 && !write(context, output.get(), produced)) return false;
        if (status == Z_STREAM_END) return true;
        if (status == Z_OK) continue;
        // No progress possible: more input is needed, and there is none.
        if (status == Z_BUF_ERROR && zs.avail_in == 0 && !inputEnded) continue;
        return false;
    }
}

}  // namespace

extern "C" int __cdecl decompress_stream(DecompressReadFn read, DecompressWriteFn write, void* context) {
    if (read == nullptr || write == nullptr) return 0;
    return Expand(read, write, context) ? 1 : 0;
}
