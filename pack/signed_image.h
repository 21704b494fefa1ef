// Where the data appended to a program image ends, when the image may have
// been signed after the pack was appended. A signer hashes everything before
// its certificate table, appends the table at the end of the file, names it
// in the image's security directory, and first pads the file with up to 7
// zero bytes so that the table starts on an 8-byte boundary. So in a signed
// game the pack's trailer ends up to 7 bytes before the table.
//
// Portable: reads through a caller's function (a file, or bytes in memory),
// checks every offset it reads against the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kesh::pack {

inline constexpr uint32_t kCertificateAlignment = 8;

// Reads length bytes at offset into dest; false when the file cannot give them.
using ReadAtFunction = std::function<bool(uint64_t offset, uint8_t* dest, size_t length)>;

struct SignedImage {
    // The file begins with a program's headers (MZ, PE, an optional header).
    bool programImage = false;
    // The security directory names a certificate table inside the file.
    bool hasCertificateTable = false;
    // Where the security directory's entry (its offset and size, 8 bytes)
    // lies in the file; meaningful when hasCertificateTable.
    uint64_t directoryOffset = 0;
    uint64_t tableOffset = 0;
    uint64_t tableSize = 0;
    // The table is the file's last part: everything before it is what the signature covers.
    bool tableEndsFile = false;
    // A trailer with the magic ends before the table, apart from zero padding.
    bool trailerBeforeTable = false;
    // Where the pack's trailer ends: before the table's padding when the table
    // ends the file and a trailer is found there, else the file's end.
    uint64_t packEnd = 0;
};

SignedImage InspectSignedImage(uint64_t fileSize, const ReadAtFunction& readAt);
SignedImage InspectSignedImage(const uint8_t* data, size_t size);

}  // namespace kesh::pack
