/*
 * Reads the file and product version numbers from a version resource's fixed part and formats them
 * as text. DescribeImageVersion passes the list from ReadResources through ReadFixedVersion and
 * VersionNumbersText to get a one-line description, or the reason there is none.
 */
#include "tools/keshpack/pe/version_details.h"

#include "common/byte_cursor.h"
#include "tools/keshpack/pe/pe_resources.h"

namespace kesh::keshpack {

namespace {

constexpr char kRootKey[] = "VS_VERSION_INFO";
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint16_t kFixedInfoSize = 52;

}  // namespace

bool ReadFixedVersion(const uint8_t* resource, size_t size, FixedVersion& version) {
    // The root block: its length, its value's length and type, then its key
    // in UTF-16 with a terminating zero, then the value on a 4-byte boundary.
    uint16_t length = 0, valueLength = 0;
    // Once the block length is known to fit the bytes, every later read is bounded by that length.
    if (!LoadU16At(resource, size, 0, length) || !LoadU16At(resource, size, 2, valueLength)) return false;
    // The value must hold at least the 52 bytes of the fixed part.
    if (length > size || valueLength < kFixedInfoSize) return false;
    size_t at = 6;
    // Each UTF-16 unit must equal the key's next character, the terminating zero included.
    for (const char* c = kRootKey;; ++c) {
        uint16_t unit = 0;
        if (!LoadU16At(resource, length, at, unit) || unit != static_cast<uint8_t>(*c)) return false;
        at += 2;
        if (*c == '\0') break;
    }
    // Rounds up to a multiple of 4: the 16-unit key ends at byte 38, which puts the fixed part at
    // 40.
    at = (at + 3) & ~size_t{3};
    uint32_t signature = 0;
    FixedVersion read;
    // The version halves lie 8, 12, 16 and 20 bytes into the fixed part; version changes only when
    // every read succeeds.
    if (!LoadU32At(resource, length, at, signature) || signature != kFixedInfoSignature ||
        !LoadU32At(resource, length, at + 8, read.fileHigh) || !LoadU32At(resource, length, at + 12, read.fileLow) ||
        !LoadU32At(resource, length, at + 16, read.productHigh) ||
        !LoadU32At(resource, length, at + 20, read.productLow)) {
        return false;
    }
    version = read;
    return true;
}

std::string VersionNumbersText(uint32_t high, uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
           std::to_string(low & 0xFFFF);
}

std::string DescribeImageVersion(const std::vector<uint8_t>& image) {
    std::vector<Resource> resources;
    const ResourceResult result = ReadResources(image.data(), image.size(), resources);
    if (result != ResourceResult::Ok) return std::string("no version details: ") + DescribeResourceResult(result);
    // Only the first resource of numbered type 16 is read, and a damaged one is reported rather
    // than skipped.
    for (const Resource& resource : resources) {
        FixedVersion version;
        if (resource.type != ResourceName::Number(kResourceVersion)) continue;
        if (!ReadFixedVersion(resource.data.data(), resource.data.size(), version)) {
            return "no version details: its version resource is damaged";
        }
        return "FileVersion " + VersionNumbersText(version.fileHigh, version.fileLow) + ", ProductVersion " +
               VersionNumbersText(version.productHigh, version.productLow);
    }
    return "no version details: it has no version resource";
}

}  // namespace kesh::keshpack
