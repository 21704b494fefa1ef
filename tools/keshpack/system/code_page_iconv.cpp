// Code page conversion on Linux through the C library's iconv, which refuses
// a character without an exact form (no transliteration is asked for).
#include <errno.h>
#include <iconv.h>

#include <string>

#include "tools/keshpack/system/code_page.h"

namespace kesh::keshpack {

namespace {

// 65001 is the Windows number for UTF-8, which iconv knows by name; any other page is asked for as
// "CP" and its number, so 1252 becomes "CP1252".
std::string IconvName(uint32_t codePage) { return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage); }

// Owns one iconv descriptor for one direction and cannot be copied, so the descriptor is closed
// once.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (Ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1, so a converter for a name iconv does not know is
    // not Ok and is never closed.
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    bool Convert(const std::string& input, std::string& output) {
        output.clear();
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char buffer[1024];
        for (;;) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            // A null input pointer, used when no input is left, asks iconv only to write out its
            // shift state. E2BIG means the buffer filled, so its bytes are kept and the loop goes
            // on; any other error, such as an invalid or unconvertible sequence, fails.
            const size_t result = iconv(m_cd, inLeft != 0 ? &in : nullptr, &inLeft, &out, &outLeft);
            output.append(buffer, sizeof buffer - outLeft);
            if (result != static_cast<size_t>(-1)) {
                if (inLeft == 0) return true;
                continue;
            }
            if (errno != E2BIG) return false;
        }
    }

private:
    iconv_t m_cd;
};

}  // namespace

bool IsCodePageKnown(uint32_t codePage) {
    return Converter(IconvName(codePage), "UTF-8").Ok() && Converter("UTF-8", IconvName(codePage)).Ok();
}

bool EncodeToCodePage(const std::string& utf8, uint32_t codePage, std::string& encoded) {
    Converter converter(IconvName(codePage), "UTF-8");
    return converter.Ok() && converter.Convert(utf8, encoded);
}

bool DecodeFromCodePage(const std::string& encoded, uint32_t codePage, std::string& utf8) {
    Converter converter("UTF-8", IconvName(codePage));
    return converter.Ok() && converter.Convert(encoded, utf8);
}

}  // namespace kesh::keshpack
