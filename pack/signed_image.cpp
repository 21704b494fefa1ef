/*
 * Finds where an appended pack ends in a file that may be a signed Windows program image. It
 * follows the PE headers through a read callback to the security directory, whose offset and size
 * give the certificate table. When that table ends the file, it looks in the zero padding before
 * the table for a trailer with the magic, and puts the pack end just after that trailer. The
 * byte-buffer overload runs the same inspection over memory.
 */
#include "pack/signed_image.h"

#include "common/byte_cursor.h"
#include "common/pe_layout.h"
#include "pack/pack_format.h"

namespace kesh::pack {

namespace {

using pe::kPe32;
using pe::kPe32Plus;
using pe::kPeSignature;
constexpr unsigned kSecurityDirectory = 4;

bool ReadU32(const ReadAtFunction& readAt, uint64_t fileSize, uint64_t offset, uint32_t& value) {
    uint8_t bytes[4];
    // The offset is checked first so that fileSize - offset cannot wrap; a field past the file
    // fails without calling the reader.
    if (offset > fileSize || fileSize - offset < 4 || !readAt(offset, bytes, 4)) return false;
    value = LoadU32(bytes);
    return true;
}

// The security directory's file offset and size, when the image has one,
// and where its entry lies.
bool ReadSecurityDirectory(uint64_t fileSize, const ReadAtFunction& readAt, bool& programImage, uint64_t& entry,
                           uint32_t& offset, uint32_t& size) {
    uint32_t mz = 0, peOffset = 0, signature = 0, magic = 0, count = 0;
    if (!ReadU32(readAt, fileSize, 0, mz) || (mz & 0xFFFF) != pe::kMzSignature ||
        !ReadU32(readAt, fileSize, pe::kPeOffsetField, peOffset) || !ReadU32(readAt, fileSize, peOffset, signature) ||
        signature != kPeSignature) {
        return false;
    }
    // The optional header follows the 4-byte PE signature and the 20-byte file header.
    const uint64_t optional = uint64_t{peOffset} + 24;
    if (!ReadU32(readAt, fileSize, optional, magic)) return false;
    magic &= 0xFFFF;
    if (magic != kPe32 && magic != kPe32Plus) return false;
    programImage = true;
    // 92 and 108 are where the directory count sits in PE32 and PE32+ optional headers; 8-byte
    // entries follow it, so index 4 needs a count of 5 or more.
    const uint64_t countField = optional + (magic == kPe32 ? 92 : 108);
    if (!ReadU32(readAt, fileSize, countField, count) || count <= kSecurityDirectory) return false;
    entry = countField + 4 + 8 * kSecurityDirectory;
    return ReadU32(readAt, fileSize, entry, offset) && ReadU32(readAt, fileSize, entry + 4, size);
}

// A trailer with the magic that ends at end, with only zero bytes between end and the table.
bool TrailerEndsAt(uint64_t end, uint64_t tableOffset, const ReadAtFunction& readAt) {
    uint8_t bytes[kTrailerSize + kCertificateAlignment] = {};
    // Padding stays below kCertificateAlignment, so length fits the buffer: with the table at 1000
    // and end 996, 20 bytes are read from 980 and the last 4 must be zero.
    const size_t length = static_cast<size_t>(tableOffset - end) + kTrailerSize;
    if (end < kTrailerSize || !readAt(end - kTrailerSize, bytes, length)) return false;
    for (size_t i = kTrailerSize; i < length; ++i) {
        if (bytes[i] != 0) return false;
    }
    // The magic is the trailer's second field.
    return LoadU32(bytes + 4) == kMagic;
}

}  // namespace

SignedImage InspectSignedImage(uint64_t fileSize, const ReadAtFunction& readAt) {
    SignedImage image;
    image.packEnd = fileSize;
    uint32_t offset = 0, size = 0;
    uint64_t entry = 0;
    // A zero offset or size means no table, and a table reaching past the file is ignored; either
    // way packEnd stays at the file's size.
    if (!ReadSecurityDirectory(fileSize, readAt, image.programImage, entry, offset, size) || offset == 0 || size == 0 ||
        uint64_t{offset} + size > fileSize) {
        return image;
    }
    image.hasCertificateTable = true;
    image.directoryOffset = entry;
    image.tableOffset = offset;
    image.tableSize = size;
    image.tableEndsFile = uint64_t{offset} + size == fileSize;
    if (!image.tableEndsFile) return image;
    // The fewest padding bytes that leave a trailer just before them: the
    // signer pads only up to the next boundary.
    for (uint64_t padding = 0; padding < kCertificateAlignment && padding <= offset; ++padding) {
        if (TrailerEndsAt(offset - padding, offset, readAt)) {
            image.packEnd = offset - padding;
            image.trailerBeforeTable = true;
            return image;
        }
    }
    // With no trailer in the padding, the end is the table's start.
    image.packEnd = offset;
    return image;
}

SignedImage InspectSignedImage(const uint8_t* data, size_t size) {
    return InspectSignedImage(size, [&](uint64_t offset, uint8_t* dest, size_t length) {
        // Each read makes a new cursor over the whole buffer; offset is compared with size before
        // the cast, so a large 64-bit offset is not truncated.
        ByteCursor cursor(data, size);
        return offset <= size && cursor.Skip(static_cast<size_t>(offset)) && cursor.CopyTo(dest, length);
    });
}

}  // namespace kesh::pack
