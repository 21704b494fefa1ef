// The search for a signed game's pack end against arbitrary bytes: the end
// never passes the file or the certificate table, and a trailer it reports
// found is there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"
#include "pack/signed_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kesh::pack;
    const SignedImage image = InspectSignedImage(data, size);
    if (image.packEnd > size) std::abort();
    if (image.hasCertificateTable && image.tableOffset + image.tableSize > size) std::abort();
    if (image.tableEndsFile && image.packEnd > image.tableOffset) std::abort();
    if (image.trailerBeforeTable) {
        if (image.tableOffset - image.packEnd >= kCertificateAlignment || image.packEnd < kTrailerSize) std::abort();
        if (kesh::LoadU32(data + image.packEnd - 12) != kMagic) std::abort();
    }
    return 0;
}
