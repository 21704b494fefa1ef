// The one expansion loop of compress.dll, behind both of its exports: the
// caller hands it the compressed stream in pieces and gives it room for what
// comes out, a growing block (decompress_block) or a buffer that is passed on
// piece by piece (decompress_stream). Bytes after the stream's end are not
// read.
//
// Input and Output are the caller's types (a template rather than virtual
// calls keeps type information and tables out of the library):
//   bool Input::Next(const Bytef*& piece, uInt& size)  the next piece; false when there is none
//   bool Output::Room(Bytef*& at, uInt& size)          where the next bytes may go; false stops
//   bool Output::Produced(uInt size)                   that many were written there; false stops
#pragma once

#include <zlib.h>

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

// True when the stream expanded whole; false when it is damaged or
// incomplete, or the input or output stopped it.
template <typename Input, typename Output>
bool InflateAll(Input& input, Output& output) {
    Inflater inflater;
    if (!inflater.Ready()) return false;
    z_stream& zs = inflater.Stream();
    bool inputEnded = false;
    for (;;) {
        if (zs.avail_in == 0 && !inputEnded) {
            const Bytef* piece = nullptr;
            uInt size = 0;
            if (input.Next(piece, size) && piece != nullptr && size != 0) {
                zs.next_in = const_cast<Bytef*>(piece);
                zs.avail_in = size;
            } else {
                inputEnded = true;
            }
        }
        Bytef* at = nullptr;
        uInt room = 0;
        if (!output.Room(at, room)) return false;
        zs.next_out = at;
        zs.avail_out = room;
        const int status = inflate(&zs, Z_NO_FLUSH);
        if (!output.Produced(room - zs.avail_out)) return false;
        if (status == Z_STREAM_END) return true;
        if (status == Z_OK) continue;
        // No progress: more room or more input could help; without either the
        // stream ended before its end.
        if (status == Z_BUF_ERROR && (zs.avail_out == 0 || (zs.avail_in == 0 && !inputEnded))) continue;
        return false;
    }
}
