/*
 * Checks that an entry name, once encoded into a code page, survives the launcher's byte-wise
 * lower-casing and splitting at separator bytes. It does so by decoding each part again and
 * comparing the result with the lower-cased UTF-8 name.
 */
#include "tools/keshpack/system/code_page.h"

#include "pack/pack_format.h"

namespace kesh::keshpack {

bool EncodeEntryName(const std::string& utf8, uint32_t codePage, std::string& encoded) {
    if (!EncodeToCodePage(utf8, codePage, encoded)) return false;
    const std::string lowered = pack::LowerCaseName(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
    std::string readBack, part;
    // The loop runs one step past the end so that the part after the last separator is decoded
    // too.
    for (size_t i = 0; i <= lowered.size(); ++i) {
        if (i < lowered.size() && lowered[i] != '\\' && lowered[i] != '/') {
            part += lowered[i];
            continue;
        }
        std::string decoded;
        if (!DecodeFromCodePage(part, codePage, decoded)) return false;
        readBack += decoded;
        if (i < lowered.size()) readBack += '\\';
        part.clear();
    }
    return readBack == pack::LowerCaseName(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

}  // namespace kesh::keshpack
