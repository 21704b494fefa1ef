/*
 * Reads back what a file manager will show for a branded launcher: the sizes in one icon group,
 * the version resource's file version and strings, and the manifest's execution level.
 * ReadShownBranding gets the resource list from ReadResources, picks an icon group, and passes
 * version data to ReadVersionResource. ReadVersionResource walks the nested version blocks with
 * ReadBlock and ForEachChild. Each block is bounded by its parent's end, so no walk reads past the
 * bytes given. UTF-16 text comes out as UTF-8 through Utf16Text and AppendUtf8.
 */
#include "tools/keshpack/pe/branding_reader.h"

#include "common/byte_cursor.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/pe/manifest.h"
#include "tools/keshpack/pe/pe_resources.h"
#include "tools/keshpack/pe/version_details.h"

namespace kesh::keshpack {

namespace {

// An icon group's header holds three 16-bit fields, and the entry count is the last of them, at
// offset 4.
constexpr size_t kIconDirectorySize = 6;
// Each group entry holds width, height, colour count, a reserved byte, planes, bit count, a
// four-byte size and a two-byte image id: 1+1+1+1+2+2+4+2 = 14 bytes.
constexpr size_t kIconGroupEntrySize = 14;
constexpr size_t kBlockHeaderSize = 6;  // length, value length, type
// Because a key is read in UTF-16, the limit checked in ReadBlock is twice this number in bytes.
constexpr size_t kLongestKey = 256;     // characters; a longer key is damage
// A block's type field is 1 for a text value and 0 for a binary value such as the fixed part.
constexpr uint16_t kTextValue = 1;

// Only where the two bytes are known to lie inside d.
uint16_t U16(const std::vector<uint8_t>& d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

// Rounds up to the next multiple of 4; for example 13 becomes 16 and 16 stays 16.
size_t AlignUp4(size_t at) { return (at + 3) & ~size_t{3}; }

// Picks one to four bytes by the code point's range. For example, U+00E9 gives 0xC0|3 = 0xC3, then
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 units from [begin, end) up to the first zero, as UTF-8; a lone
// surrogate becomes U+FFFD.
std::string Utf16Text(const std::vector<uint8_t>& d, size_t begin, size_t end) {
    std::string text;
    for (size_t at = begin; at + 2 <= end; at += 2) {
        uint32_t c = U16(d, at);
        if (c == 0) break;
        // A high surrogate followed by a low one forms one code point. For example, 0xD83D 0xDE00
        // gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600. A high surrogate followed by anything else
        // gives U+FFFD, and that next unit is read again on the following turn.
        if (c >= 0xD800 && c < 0xDC00 && at + 4 <= end) {
            const uint32_t low = U16(d, at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(text, c);
    }
    return text;
}

// One block of a version resource: its key, its value's bytes and where its
// children lie, all inside [at, limit).
struct Block {
    // One past the block's last byte, so the whole block including its children lies in [start,
    // end).
    size_t end = 0;
    std::string key;
    uint16_t type = 0;
    size_t valueBegin = 0;
    size_t valueEnd = 0;
    // May equal or exceed end for a block without children, which makes ForEachChild visit
    // nothing.
    size_t childrenBegin = 0;
};

// Fails when the six-byte header does not fit, when the length is shorter than the header, or when
// the length runs past limit. The length counts the whole block, children included.
bool ReadBlock(const std::vector<uint8_t>& d, size_t at, size_t limit, Block& block) {
    uint16_t length = 0, valueLength = 0;
    if (at + kBlockHeaderSize > limit || !LoadU16At(d.data(), d.size(), at, length) ||
        !LoadU16At(d.data(), d.size(), at + 2, valueLength) || !LoadU16At(d.data(), d.size(), at + 4, block.type) ||
        length < kBlockHeaderSize || at + length > limit) {
        return false;
    }
    block.end = at + length;
    size_t keyEnd = at + kBlockHeaderSize;
    // Scans for the key's zero terminator inside the block, and gives up once the key exceeds
    // kLongestKey characters.
    while (keyEnd + 2 <= block.end && U16(d, keyEnd) != 0) {
        keyEnd += 2;
        if (keyEnd - at - kBlockHeaderSize > 2 * kLongestKey) return false;
    }
    // A key with no terminator inside the block makes the whole block unreadable.
    if (keyEnd + 2 > block.end) return false;
    block.key = Utf16Text(d, at + kBlockHeaderSize, keyEnd);
    // Writers disagree on whether a text's value length counts characters
    // or bytes: the value is cut to the block either way.
    const size_t valueBytes = block.type == kTextValue ? size_t{valueLength} * 2 : valueLength;
    // Alignment is taken on the absolute offset in d, which matches the format when the resource
    // starts at offset 0. For example, the root key "VS_VERSION_INFO" (15 characters) ends at 6+30
    // = 36, its terminator ends at 38, and the value starts at 40.
    block.valueBegin = AlignUp4(keyEnd + 2);
    if (block.valueBegin > block.end) block.valueBegin = block.end;
    // Clamping keeps both value bounds inside the block, even when the value length is too large.
    block.valueEnd = block.valueBegin + valueBytes > block.end ? block.end : block.valueBegin + valueBytes;
    block.childrenBegin = AlignUp4(block.valueEnd);
    return true;
}

// Each child of a block in turn; stops at the first that the bytes cannot hold.
template <typename Visit>
void ForEachChild(const std::vector<uint8_t>& d, const Block& parent, Visit visit) {
    size_t at = parent.childrenBegin;
    Block child;
    while (at < parent.end && ReadBlock(d, at, parent.end, child)) {
        visit(child);
        at = AlignUp4(child.end);  // at least 6 bytes on: the walk ends
    }
}

}  // namespace

// If the root block cannot be read, shown is left unchanged. Only the StringFileInfo branch is
// walked; its children are string tables, and every table's items are appended in file order, so a
// name found in two tables appears twice.
void ReadVersionResource(const std::vector<uint8_t>& data, ShownBranding& shown) {
    Block root;
    if (!ReadBlock(data, 0, data.size(), root)) return;
    FixedVersion fixed;
    if (ReadFixedVersion(data.data(), data.size(), fixed))
        shown.fileVersion = VersionNumbersText(fixed.fileHigh, fixed.fileLow);
    ForEachChild(data, root, [&](const Block& info) {
        if (info.key != "StringFileInfo") return;
        ForEachChild(data, info, [&](const Block& table) {
            ForEachChild(data, table, [&](const Block& item) {
                shown.strings.emplace_back(item.key, Utf16Text(data, item.valueBegin, item.valueEnd));
            });
        });
    });
}

// Returns an empty list when the count cannot be read. The loop stops at the first entry the bytes
// cannot hold. A width or height of 0 means 256, and repeated sizes are listed once, so two 16x16
// images at different bit counts give a single "16x16".
std::vector<std::string> IconGroupSizes(const std::vector<uint8_t>& group) {
    std::vector<std::string> sizes;
    uint16_t count = 0;
    if (!LoadU16At(group.data(), group.size(), 4, count)) return sizes;
    for (size_t i = 0; i < count && kIconDirectorySize + (i + 1) * kIconGroupEntrySize <= group.size(); ++i) {
        const size_t at = kIconDirectorySize + i * kIconGroupEntrySize;
        const unsigned width = group[at] == 0 ? 256 : group[at];
        const unsigned height = group[at + 1] == 0 ? 256 : group[at + 1];
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        bool listed = false;
        for (const std::string& s : sizes) listed = listed || s == size;
        if (!listed) sizes.push_back(size);
    }
    return sizes;
}

bool ReadShownBranding(const uint8_t* image, size_t size, ShownBranding& shown) {
    // Resets shown first, so a false result leaves every field at its default.
    shown = ShownBranding{};
    std::vector<Resource> resources;
    if (ReadResources(image, size, resources) != ResourceResult::Ok) return false;
    // The game's own group when there is one, else the first (which the file manager shows).
    const Resource* icon = nullptr;
    // The first icon group is remembered; group kGameIconGroup replaces it and ends the search.
    for (const Resource& r : resources) {
        if (r.type != ResourceName::Number(kResourceGroupIcon)) continue;
        if (icon == nullptr || r.name == ResourceName::Number(kGameIconGroup)) icon = &r;
        if (r.name == ResourceName::Number(kGameIconGroup)) break;
    }
    for (const Resource& r : resources) {
        // If several program manifests are present, for example in different languages, the last
        // one read sets the level.
        if (r.type == ResourceName::Number(kResourceManifest) && r.name == ResourceName::Number(kProgramManifestName)) {
            shown.hasManifest = true;
            shown.executionLevel = RequestedExecutionLevel(r.data);
        }
        // Only the first version resource that yields a file version or a string is used. One that
        // yields nothing leaves both fields empty, so the next version resource is tried.
        if (r.type == ResourceName::Number(kResourceVersion) && shown.fileVersion.empty() && shown.strings.empty()) {
            ReadVersionResource(r.data, shown);
        }
    }
    if (icon != nullptr) shown.iconSizes = IconGroupSizes(icon->data);
    return true;
}

}  // namespace kesh::keshpack
