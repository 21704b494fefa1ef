/*
 * Names the kind of a file from its first bytes by comparing them with a fixed table of leading
 * byte sequences, so that a refusal can say what the file is. The first table entry that the data
 * starts with decides.
 */
#include "tools/keshpack/checks/file_kind.h"

#include <cstring>

namespace kesh::keshpack {

namespace {

struct Signature {
    const char* bytes;
    size_t length;
    const char* kind;
};

const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, "a PNG picture"},
    {"\xFF\xD8\xFF", 3, "a JPEG picture"},
    {"GIF8", 4, "a GIF picture"},
    {"BM", 2, "a BMP picture"},
    {"RIFF", 4, "a RIFF file (a WAV sound or an AVI video)"},
    {"OggS", 4, "an Ogg sound"},
    {"ID3", 3, "an MP3 sound"},
    {"PK\x03\x04", 4, "a ZIP archive"},
    {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive"},
    {"Rar!", 4, "a RAR archive"},
    {"%PDF", 4, "a PDF document"},
    {"\x7F"
     "ELF",
     4, "a Linux program (ELF)"},
    {"MZ", 2, "a Windows program or library (MZ)"},
};

}  // namespace

std::string RecognisedFileKind(const uint8_t* data, size_t size) {
    for (const Signature& s : kSignatures) {
        // The size test keeps memcmp within the data, so data shorter than an entry can never
        // match that entry.
        if (size >= s.length && std::memcmp(data, s.bytes, s.length) == 0) return s.kind;
    }
    return "";
}

}  // namespace kesh::keshpack
