// The version numbers of a version resource's fixed part, as the file
// manager shows them: read for keshpack --version, for list and verify, and
// to keep the launcher's file version when a game is branded. Portable:
// works on the bytes of a file that may be anything, so every read is
// bounded by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kesh::keshpack {

// The four 16-bit numbers of each version, as two 32-bit halves.
struct FixedVersion {
    uint32_t fileHigh = 0;
    uint32_t fileLow = 0;
    uint32_t productHigh = 0;
    uint32_t productLow = 0;
};

// The fixed part of a version resource (the numbers the file manager shows),
// found after its "VS_VERSION_INFO" key. False when the bytes are not one.
bool ReadFixedVersion(const uint8_t* resource, size_t size, FixedVersion& version);

// "1.2.3.4" from a version's two halves.
std::string VersionNumbersText(uint32_t high, uint32_t low);

// "FileVersion 1.0.0.0, ProductVersion 1.0.0.0" for a program image with a
// version resource, else why there is none to show.
std::string DescribeImageVersion(const std::vector<uint8_t>& image);

}  // namespace kesh::keshpack
