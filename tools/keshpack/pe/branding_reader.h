// A game's icon sizes and version details, read back from the launcher part
// of the file for list and verify: what the file manager will show. The
// bytes are a stranger's; every length is checked against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kesh::keshpack {

struct ShownBranding {
    std::vector<std::string> iconSizes;  // "16x16" and so on, of the icon the file manager shows
    std::string fileVersion;             // from the version's fixed part, "1.2.0.0"; empty without one
    std::vector<std::pair<std::string, std::string>> strings;  // NAME, VALUE in UTF-8, in the file's order
    bool hasManifest = false;
    std::string executionLevel;  // the manifest's requestedExecutionLevel; empty when it asks for none
};

// False when the bytes are no program whose resources can be read.
bool ReadShownBranding(const uint8_t* image, size_t size, ShownBranding& shown);

// The strings of a version resource's data, and its fixed file version.
void ReadVersionResource(const std::vector<uint8_t>& data, ShownBranding& shown);

// The sizes an icon group lists.
std::vector<std::string> IconGroupSizes(const std::vector<uint8_t>& group);

}  // namespace kesh::keshpack
