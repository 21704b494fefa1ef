// The search for a signed game's pack end against arbitrary bytes: the end
// never passes the file or the certificate table, and a trailer it reports
// found is there. The media copy's plan from the same bytes reads only inside
// them and takes only bytes that are there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"
#include "pack/signed_image.h"
#include "pack/stripped_copy.h"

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

    const StrippedCopyPlan plan = PlanStrippedCopy(
        size,
        [&](uint64_t offset, uint8_t* dest, size_t length) {
            if (offset > size || length > size - offset) std::abort();
            for (size_t i = 0; i < length; ++i) dest[i] = data[offset + i];
            return true;
        },
        [](uint64_t dataOffset) { return dataOffset % 2 == 0; });
    uint64_t copied = plan.hasTrailer ? kTrailerSize : 0;
    for (const CopyPiece& piece : plan.pieces) {
        if (piece.offset > size || piece.length > size - piece.offset || piece.length == 0) std::abort();
        if (piece.zeros && piece.length > 8) std::abort();
        copied += piece.length;
    }
    if (copied > size) std::abort();
    return 0;
}
