// The resources of a Windows program image: read from its resource section
// into a flat list, and written back as a new resource section that replaces
// the old one. The pack tool brands a game this way (its icon and version
// details) on the launcher's bytes, before the pack is appended.
//
// The section can only be rewritten in place when it is the image's last
// section and nothing follows it in the file: then it may grow or shrink
// without moving anything else. The launcher is linked that way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kesh::keshpack {

inline constexpr uint32_t kResourceIcon = 3;        // one image of an icon
inline constexpr uint32_t kResourceGroupIcon = 14;  // an icon: its images' sizes and ids
inline constexpr uint32_t kResourceVersion = 16;    // version details shown by the file manager

// A resource's type or name: a number, or a text.
struct ResourceName {
    bool named = false;
    uint32_t id = 0;
    std::u16string text;

    static ResourceName Number(uint32_t id) { return ResourceName{false, id, {}}; }
    bool operator==(const ResourceName& other) const {
        return named == other.named && (named ? text == other.text : id == other.id);
    }
    bool operator!=(const ResourceName& other) const { return !(*this == other); }
};

// The order in which a directory lists its entries (texts first, then
// numbers ascending), which the system's lookup relies on.
bool ResourceNameLess(const ResourceName& a, const ResourceName& b);

struct Resource {
    ResourceName type;
    ResourceName name;
    uint32_t language = 0;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

enum class ResourceResult {
    Ok,
    NotAnImage,         // no MZ / PE signature
    Damaged,            // headers or a resource tree that the bytes cannot hold
    NoResourceSection,  // nothing to rewrite
    NotRewritable,      // the resources do not fill the last section, or bytes follow it
};

const char* DescribeResourceResult(ResourceResult result);

// Every resource (type, name, language, data) in the order of the file. An
// image without a resource directory has none. Reads three levels only;
// shared or looping subdirectories cannot make the walk longer than the
// section has room for entries, nor the copies larger than the file.
ResourceResult ReadResources(const uint8_t* image, size_t size, std::vector<Resource>& resources);

// A resource section that starts at the given RVA and holds the resources,
// sorted as the system looks them up. Throws std::length_error when it would
// pass 2 GiB.
std::vector<uint8_t> WriteResourceSection(std::vector<Resource> resources, uint32_t sectionRva);

// The image with its resource section replaced by one holding the given
// resources: section sizes, the resource directory's size, the image size,
// the initialised-data size and (when the image has one) the checksum fixed.
ResourceResult ReplaceResources(const std::vector<uint8_t>& image, const std::vector<Resource>& resources,
                                std::vector<uint8_t>& rewritten);

}  // namespace kesh::keshpack
