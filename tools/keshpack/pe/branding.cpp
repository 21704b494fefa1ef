/*
 * Rewrites a launcher executable's resources so that it carries a game's icon, version details
 * and, on request, an as-invoker manifest. ApplyBranding reads the icon file when a path is given.
 * BrandLauncher then reads the resource list, replaces the icon group and its images, the version
 * resource and the manifest in that order, and writes the list back. Options are checked in
 * BrandingFromOptions and ReadIconFile, which throw BrandingError naming the option. The version
 * resource is built as a tree of VersionBlocks and written with 4-byte alignment.
 */
#include "tools/keshpack/pe/branding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/byte_cursor.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/pe/manifest.h"
#include "tools/keshpack/pe/version_details.h"

namespace kesh::keshpack {

namespace {

constexpr uint32_t kUsEnglish = 0x0409;
constexpr uint32_t kUnicodeCodePage = 1200;
// These are the byte sizes of the icon file header, of each image entry in an .ico file, and of
// each entry in an icon group resource. A group entry holds a two-byte image id where the file
// entry holds a four-byte offset.
constexpr size_t kIconDirectorySize = 6;
constexpr size_t kIconFileEntrySize = 16;
constexpr size_t kIconGroupEntrySize = 14;
constexpr uint64_t kLargestIconFile = uint64_t{16} << 20;  // 256x256 images in every depth are far smaller
constexpr size_t kLongestVersionValue = 1024;              // characters; the whole resource must stay below 64 KiB
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Little-endian, the byte order of every icon and resource field read here.
uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Accepts a PNG by its signature. Otherwise it needs a bitmap whose first 32-bit field, the header
// size, is at least 40 and no larger than the image's bytes. Example: a 1000-byte image starting
// with 40 passes, while one starting with 4000 does not.
bool LooksLikeIconImage(const uint8_t* data, size_t size) {
    if (size >= sizeof kPngSignature && std::equal(data, data + sizeof kPngSignature, kPngSignature)) return true;
    return size >= 40 && LoadU32(data) >= 40 && LoadU32(data) <= size;  // a bitmap's header size
}

// Decodes strictly: a bad lead byte, a cut-off or wrong continuation byte, an overlong form, a
// surrogate, or a code point above 0x10FFFF all throw, naming what. Code points from 0x10000 up
// become surrogate pairs. Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
std::u16string Utf8ToUtf16(const std::string& text, const std::string& what) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) throw BrandingError(what + " is not valid UTF-8 text");
        // The lead byte of an n-byte form keeps its low 7 - n bits: the mask 0x7F >> n is 0x1F for
        // 2 bytes, 0x0F for 3 and 0x07 for 4.
        uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw BrandingError(what + " is not valid UTF-8 text");
            code = (code << 6) | (next & 0x3F);
        }
        // least[n] is the smallest code point an n-byte form may carry. Anything below it is an
        // overlong encoding and is rejected.
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            throw BrandingError(what + " is not valid UTF-8 text");
        }
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += n;
    }
    return out;
}

// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0 to 65535, as the fixed
// version's two 32-bit halves. False for anything else.
bool ParseVersionNumbers(const std::string& text, uint32_t& high, uint32_t& low) {
    // Missing parts stay 0, so "1.2" packs to high 0x00010002 and low 0. An empty part, a trailing
    // dot, a fifth part or a part above 65535 all fail. high and low are written only on success.
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t count = 0, i = 0;
    while (true) {
        if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
            // The check runs after each digit, so value stays far below the 32-bit limit however
            // many digits follow.
            if (value > 0xFFFF) return false;
        }
        parts[count++] = value;
        if (i == text.size()) break;
        if (text[i++] != '.') return false;
    }
    high = (parts[0] << 16) | parts[1];
    low = (parts[2] << 16) | parts[3];
    return true;
}

// One block of a version resource: a key, a value and child blocks, each
// starting on a 4-byte boundary of the resource.
struct VersionBlock {
    std::u16string key;
    // Marks a value of UTF-16 characters. WriteBlock stores it as the type word, 1 or 0.
    bool text = true;
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;  // characters for a text value, bytes for a binary one
    std::vector<VersionBlock> children;
};

void PadTo4(std::vector<uint8_t>& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

// Writes the length, valueLength and type words, the zero-ended key, padding, the value, and then
// each child. Every child is padded to 4 bytes first. The length word is written as zero and
// patched once the children are in. It runs from the block's start to the end of its last child
// and leaves out padding a later block adds. Anything over 65535 bytes throws, since the field is
// 16-bit.
void WriteBlock(const VersionBlock& block, std::vector<uint8_t>& b) {
    PadTo4(b);
    const size_t start = b.size();
    AppendU16(b, 0);  // its length, filled in below
    AppendU16(b, block.valueLength);
    AppendU16(b, block.text ? 1 : 0);
    for (const char16_t c : block.key) AppendU16(b, c);
    AppendU16(b, 0);
    PadTo4(b);
    b.insert(b.end(), block.value.begin(), block.value.end());
    for (const VersionBlock& child : block.children) WriteBlock(child, b);
    const size_t length = b.size() - start;
    if (length > 0xFFFF) throw BrandingError("the version details are too long");
    b[start] = static_cast<uint8_t>(length);
    b[start + 1] = static_cast<uint8_t>(length >> 8);
}

// Widens each byte as it is. That matches UTF-16 only for ASCII text, which every key written here
// is.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// Only A to Z change, so --detail names match the known names regardless of ASCII case.
std::string Lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// An exact, case-sensitive match; the first pair with the name wins.
const std::string* FindDetail(const std::vector<std::pair<std::string, std::string>>& version,
                              const std::string& name) {
    for (const auto& [key, value] : version) {
        if (key == name) return &value;
    }
    return nullptr;
}

// The language the launcher gave the replaced resource, so that a lookup in it still finds the new one.
uint32_t LanguageOf(const std::vector<Resource>& resources, uint32_t type, uint32_t fallback) {
    // The first resource of the type supplies the language; when there is none, fallback is used.
    for (const Resource& r : resources) {
        if (r.type == ResourceName::Number(type)) return r.language;
    }
    return fallback;
}

// The image ids an icon group names; a group the bytes cannot hold names none.
std::set<uint32_t> GroupImageIds(const std::vector<uint8_t>& group) {
    // The count at byte 4 is trusted only as far as whole 14-byte entries fit, and each id is the
    // two bytes at offset 12 of its entry. Example: a 34-byte group claiming 5 images yields the
    // ids of the 2 that fit.
    std::set<uint32_t> ids;
    if (group.size() < kIconDirectorySize) return ids;
    const size_t count = LoadU16(&group[4]);
    for (size_t i = 0; i < count && kIconDirectorySize + (i + 1) * kIconGroupEntrySize <= group.size(); ++i) {
        ids.insert(LoadU16(&group[kIconDirectorySize + i * kIconGroupEntrySize + 12]));
    }
    return ids;
}

void ReplaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& icon) {
    const ResourceName group = ResourceName::Number(kGameIconGroup);
    const uint32_t language = LanguageOf(resources, kResourceGroupIcon, kUsEnglish);
    std::set<uint32_t> dropped, kept, used;
    // Image ids named by the game's group are dropped unless another group also names them, so
    // images shared with another group survive.
    for (const Resource& r : resources) {
        if (r.type != ResourceName::Number(kResourceGroupIcon)) continue;
        const std::set<uint32_t> ids = GroupImageIds(r.data);
        (r.name == group ? dropped : kept).insert(ids.begin(), ids.end());
    }
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const Resource& r) {
                                       if (r.type == ResourceName::Number(kResourceGroupIcon)) return r.name == group;
                                       return r.type == ResourceName::Number(kResourceIcon) && !r.name.named &&
                                              dropped.count(r.name.id) != 0 && kept.count(r.name.id) == 0;
                                   }),
                    resources.end());
    // used collects the number of every icon image still present, including those of other groups,
    // so new numbers never collide.
    for (const Resource& r : resources) {
        if (r.type == ResourceName::Number(kResourceIcon) && !r.name.named) used.insert(r.name.id);
    }

    Resource directory{ResourceName::Number(kResourceGroupIcon), group, language, 0, {}};
    AppendU16(directory.data, 0);
    AppendU16(directory.data, 1);
    AppendU16(directory.data, static_cast<uint32_t>(icon.size()));
    // New images take the lowest free numbers. Example: with images 1, 2 and 5 left, three new
    // images get 3, 4 and 6.
    uint32_t id = 1;
    for (const IconImage& image : icon) {
        while (used.count(id)) ++id;
        // Group entries hold 16-bit ids, so running past 65535 throws rather than wrapping.
        if (id > 0xFFFF) throw BrandingError("the launcher has no free icon image numbers left");
        used.insert(id);
        directory.data.push_back(image.width);
        directory.data.push_back(image.height);
        directory.data.push_back(image.colorCount);
        // The group entry's reserved byte; planes, bit count, size and id follow, 14 bytes in all.
        directory.data.push_back(0);
        AppendU16(directory.data, image.planes);
        AppendU16(directory.data, image.bitCount);
        AppendU32(directory.data, static_cast<uint32_t>(image.data.size()));
        AppendU16(directory.data, id);
        resources.push_back({ResourceName::Number(kResourceIcon), ResourceName::Number(id), language, 0, image.data});
    }
    resources.push_back(std::move(directory));
}

void ReplaceVersion(std::vector<Resource>& resources, std::vector<std::pair<std::string, std::string>> version) {
    const uint32_t language = LanguageOf(resources, kResourceVersion, kUsEnglish);
    // Without a file version of the game's own, the file manager would show 0.0.0.0.
    std::string launcherVersion;
    for (const Resource& r : resources) {
        // The launcher's own fixed file version is carried over only when the options give none.
        // FindDetail is checked on each pass, so at most one is added even when several version
        // resources exist.
        if (!FindDetail(version, "FileVersion") && r.type == ResourceName::Number(kResourceVersion) &&
            ReadFixedFileVersion(r.data, launcherVersion)) {
            version.emplace_back("FileVersion", launcherVersion);
        }
    }
    // Every existing version resource is removed, whatever its name or language. One is written
    // under kVersionResourceName in the language found first.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) { return r.type == ResourceName::Number(kResourceVersion); }),
                    resources.end());
    resources.push_back({ResourceName::Number(kResourceVersion), ResourceName::Number(kVersionResourceName), language,
                         0, WriteVersionResource(version)});
}

// Windows reads one manifest for a program: every other is dropped, so that
// what the game asks for is this one alone.
void ReplaceManifest(std::vector<Resource>& resources) {
    // The new manifest keeps the language of the first manifest found, or US English when there is
    // none.
    const uint32_t language = LanguageOf(resources, kResourceManifest, kUsEnglish);
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) { return r.type == ResourceName::Number(kResourceManifest); }),
                    resources.end());
    resources.push_back({ResourceName::Number(kResourceManifest), ResourceName::Number(kProgramManifestName), language,
                         0, AsInvokerManifest()});
}

// At most kLargestIconFile + 1 bytes are read, so a huge file costs bounded memory yet still shows
// as too large. The buffer is cut to what ReadAt returned, so a file shorter than its reported
// size is not padded with zeros.
std::vector<uint8_t> ReadIconBytes(const std::string& path) {
    std::error_code error;
    // is_directory with an error code returns false when the check itself fails; the open below
    // then reports the problem.
    if (std::filesystem::is_directory(std::filesystem::u8path(path), error)) {
        throw FileError("the icon " + Quote(path) + " is a folder: give --icon an .ico file");
    }
    try {
        InputFile file(path);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(file.Size(), kLargestIconFile + 1)));
        bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
        if (bytes.size() > kLargestIconFile) {
            throw BrandingError(Quote(path) + " is larger than an icon can be (" + std::to_string(kLargestIconFile) +
                                " bytes): give --icon an .ico file");
        }
        return bytes;
    } catch (const FileError& e) {
        throw FileError(std::string("--icon: ") + e.what() + "; give the path of an .ico file");
    }
}

// What a picture that is not an .ico is, by its first bytes; empty when it is none of these.
std::string PictureKind(const std::vector<uint8_t>& bytes) {
    const struct {
        std::vector<uint8_t> start;
        const char* kind;
    } kinds[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "a PNG image"},
        {{'G', 'I', 'F', '8'}, "a GIF image"},
        {{0xFF, 0xD8, 0xFF}, "a JPEG image"},
        {{'B', 'M'}, "a bitmap (.bmp)"},
    };
    // The first kind whose start bytes match wins; a file shorter than a signature cannot match
    // it.
    for (const auto& k : kinds) {
        if (bytes.size() >= k.start.size() && std::equal(k.start.begin(), k.start.end(), bytes.begin())) return k.kind;
    }
    return "";
}

// One --detail NAME=VALUE checked, with NAME spelt as the file manager knows it.
std::pair<std::string, std::string> VersionDetail(const std::string& typed) {
    const size_t equals = typed.find('=');
    // The text before '=' is matched against the known names regardless of ASCII case, and the
    // known spelling is returned, so filedescription=X yields FileDescription. With no '=', substr
    // takes the whole text, and the npos test below rejects it.
    const auto known = std::find_if(VersionStringNames().begin(), VersionStringNames().end(),
                                    [&](const std::string& n) { return Lower(n) == Lower(typed.substr(0, equals)); });
    if (equals == std::string::npos || known == VersionStringNames().end()) {
        std::string list;
        for (const std::string& n : VersionStringNames()) list += " " + n;
        throw BrandingError("--detail takes NAME=VALUE with NAME one of" + list);
    }
    const std::string text = typed.substr(equals + 1);
    uint32_t high = 0, low = 0;
    // Only FileVersion must be numbers. Other details, ProductVersion included, keep their text as
    // given.
    if (*known == "FileVersion" && !ParseVersionNumbers(text, high, low)) {
        throw BrandingError("--detail FileVersion=" + text +
                            ": give 1 to 4 numbers from 0 to 65535 with dots, "
                            "as 1.2.0.0");
    }
    // The limit counts UTF-16 units, so a character from 0x10000 up counts twice. The conversion
    // also rejects bad UTF-8 here, before any resource is built.
    if (Utf8ToUtf16(text, "--detail " + *known).size() > kLongestVersionValue) {
        throw BrandingError("--detail " + *known + " is longer than " + std::to_string(kLongestVersionValue) +
                            " characters");
    }
    return {*known, text};
}

}  // namespace

// The whole directory is checked before anything is copied. The header must be a reserved 0 and a
// type 1 with at least one image. Each 16-byte entry must fit, and each image must be non-empty,
// lie inside the file and look like a bitmap or PNG. Images come back in directory order, each
// holding its own copy of its bytes.
std::vector<IconImage> ReadIconFile(const std::vector<uint8_t>& bytes) {
    const std::string notIcon = "not an icon file (.ico): ";
    ByteCursor header(bytes.data(), bytes.size());
    const uint8_t* directory = nullptr;
    if (!header.Take(kIconDirectorySize, directory)) throw BrandingError(notIcon + "too short");
    if (LoadU16(directory) != 0 || LoadU16(directory + 2) != 1) {
        // A wrong header gets a hint when the file starts like a common picture format.
        const std::string kind = PictureKind(bytes);
        if (kind.empty()) throw BrandingError(notIcon + "wrong header");
        throw BrandingError(notIcon + "it is " + kind +
                            " under another name; make an .ico of it, e.g. with icotool -c -o game.ico "
                            "picture.png (Debian's icoutils) or any icon editor");
    }
    const size_t count = LoadU16(directory + 4);
    if (count == 0) throw BrandingError(notIcon + "it holds no images");
    struct Range {
        uint32_t offset, length;
        size_t image;
    };
    std::vector<IconImage> images;
    std::vector<Range> ranges;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = nullptr;
        if (!header.Take(kIconFileEntrySize, entry)) throw BrandingError(notIcon + "its image list is cut short");
        IconImage image;
        image.width = entry[0];
        image.height = entry[1];
        image.colorCount = entry[2];
        image.planes = LoadU16(entry + 4);
        image.bitCount = LoadU16(entry + 6);
        const uint32_t length = LoadU32(entry + 8), offset = LoadU32(entry + 12);
        // A fresh cursor from the file's start for each entry makes offset absolute. Skip or Take
        // fails when the offset or its end passes the file's end.
        ByteCursor data(bytes.data(), bytes.size());
        const uint8_t* view = nullptr;
        if (length == 0 || !data.Skip(offset) || !data.Take(length, view)) {
            throw BrandingError(notIcon + "image " + std::to_string(i + 1) + " lies outside the file");
        }
        if (!LooksLikeIconImage(view, length)) {
            throw BrandingError(notIcon + "image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG");
        }
        images.push_back(std::move(image));
        ranges.push_back({offset, length, i});
    }
    // No two images may share bytes, checked before any is copied: entries
    // that all name one large image would make as many copies of it. Sorted
    // by where they begin, any overlap shows between neighbours.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
    for (size_t k = 1; k < ranges.size(); ++k) {
        const Range& before = ranges[k - 1];
        // The sort keeps ranges[k].offset no less than before.offset, so the difference cannot
        // wrap. Equal offsets give 0, which is below any length. Example: an image at 100 with
        // length 50 and one at 140 overlap, since 40 < 50.
        if (ranges[k].offset - before.offset < before.length) {
            const size_t first = std::min(before.image, ranges[k].image) + 1;
            const size_t second = std::max(before.image, ranges[k].image) + 1;
            throw BrandingError(notIcon + "images " + std::to_string(first) + " and " + std::to_string(second) +
                                " share their bytes");
        }
    }
    // Each copy goes to its image's directory index, so the result follows the file's order, not
    // the sort.
    for (const Range& range : ranges) {
        images[range.image].data.assign(bytes.begin() + range.offset, bytes.begin() + range.offset + range.length);
    }
    return images;
}

// Errors from reading the file arrive as FileError already naming --icon; only format errors get
// the path prefixed here.
std::vector<IconImage> ReadIcon(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadIconBytes(path);
    try {
        return ReadIconFile(bytes);
    } catch (const BrandingError& e) {
        throw BrandingError("--icon " + Quote(path) + ": " + e.what());
    }
}

// Built once on first use. Its order is also the order of the names listed in the --detail error
// message.
const std::vector<std::string>& VersionStringNames() {
    static const std::vector<std::string> names = {
        "Comments",       "CompanyName",     "FileDescription",  "FileVersion", "InternalName",
        "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion"};
    return names;
}

// Each --detail is checked and stored under its known spelling. A name given twice throws even
// when the two use different case, since both map to the same spelling.
Branding BrandingFromOptions(const std::string& iconPath, const std::vector<std::string>& versions,
                             const std::string& outputFileName) {
    Branding branding;
    branding.iconPath = iconPath;
    for (const std::string& typed : versions) {
        auto detail = VersionDetail(typed);
        if (const std::string* given = FindDetail(branding.version, detail.first)) {
            throw BrandingError("--detail " + detail.first + " is given twice (\"" + *given + "\" and \"" +
                                detail.second + "\"): give each detail once");
        }
        branding.version.push_back(std::move(detail));
    }
    // The file manager and the launcher's progress window show these; left
    // to the launcher, they would name the launcher instead of the game.
    const std::string title = std::filesystem::u8path(outputFileName).stem().u8string();
    for (const auto& [name, value] : {std::make_pair("ProductName", title), std::make_pair("FileDescription", title),
                                      std::make_pair("OriginalFilename", outputFileName)}) {
        // A detail the user gave wins. Only missing ones are filled in, after the user's own and
        // in this order.
        if (!FindDetail(branding.version, name)) branding.version.emplace_back(name, value);
    }
    return branding;
}

// False when ReadFixedVersion finds no fixed version block; version is then left as it was.
bool ReadFixedFileVersion(const std::vector<uint8_t>& resource, std::string& version) {
    FixedVersion fixed;
    if (!ReadFixedVersion(resource.data(), resource.size(), fixed)) return false;
    version = VersionNumbersText(fixed.fileHigh, fixed.fileLow);
    return true;
}

// Builds VS_VERSION_INFO with its fixed block, a StringFileInfo table keyed 040904B0 with one
// string per detail in the given order, and a VarFileInfo Translation. It then writes the whole
// tree in one pass.
std::vector<uint8_t> WriteVersionResource(const std::vector<std::pair<std::string, std::string>>& strings) {
    uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
    bool productGiven = false;
    for (const auto& [name, value] : strings) {
        // A FileVersion that does not parse leaves zeros. ProductVersion falls back to the file
        // version unless it parses.
        if (name == "FileVersion") ParseVersionNumbers(value, fileHigh, fileLow);
        if (name == "ProductVersion") productGiven = ParseVersionNumbers(value, productHigh, productLow);
    }
    if (!productGiven) {
        productHigh = fileHigh;
        productLow = fileLow;
    }
    // valueLength 52 is the byte size of the thirteen 32-bit fields below. The root's value is
    // binary, so text is false.
    VersionBlock root{Ascii("VS_VERSION_INFO"), false, {}, 52, {}};
    for (const uint32_t field :
         {kFixedInfoSignature, 0x00010000u, fileHigh, fileLow, productHigh, productLow, 0x3Fu /* flags mask */,
          0u /* flags */, 0x00040004u /* 32-bit Windows */, 1u /* an application */, 0u, 0u, 0u}) {
        AppendU32(root.value, field);
    }
    VersionBlock table{Ascii("040904B0"), true, {}, 0, {}};
    for (const auto& [name, value] : strings) {
        VersionBlock item{Ascii(name.c_str()), true, {}, 0, {}};
        const std::u16string text = Utf8ToUtf16(value, "--detail " + name);
        for (const char16_t c : text) AppendU16(item.value, c);
        AppendU16(item.value, 0);
        // Text values count UTF-16 units including the ending zero, so "game" gives 5.
        item.valueLength = static_cast<uint16_t>(text.size() + 1);
        table.children.push_back(std::move(item));
    }
    // Translation's value is two 16-bit words, hence a length of 4 bytes.
    VersionBlock translation{Ascii("Translation"), false, {}, 4, {}};
    AppendU16(translation.value, kUsEnglish);
    AppendU16(translation.value, kUnicodeCodePage);
    root.children.push_back(VersionBlock{Ascii("StringFileInfo"), true, {}, 0, {std::move(table)}});
    root.children.push_back(VersionBlock{Ascii("VarFileInfo"), true, {}, 0, {std::move(translation)}});
    std::vector<uint8_t> bytes;
    WriteBlock(root, bytes);
    return bytes;
}

// Each replacement runs only when asked, on the list ReadResources produced. A failure to read or
// rewrite the resources throws with DescribeResourceResult's wording. A list too large to write
// surfaces as std::length_error and becomes a hint about the icon.
std::vector<uint8_t> BrandLauncher(const std::vector<uint8_t>& launcher, const std::vector<IconImage>& icon,
                                   const std::vector<std::pair<std::string, std::string>>& version, bool asInvoker) {
    std::vector<Resource> resources;
    ResourceResult result = ReadResources(launcher.data(), launcher.size(), resources);
    if (result == ResourceResult::Ok) {
        if (!icon.empty()) ReplaceIcon(resources, icon);
        if (!version.empty()) ReplaceVersion(resources, version);
        if (asInvoker) ReplaceManifest(resources);
        std::vector<uint8_t> branded;
        try {
            result = ReplaceResources(launcher, resources, branded);
        } catch (const std::length_error&) {
            throw BrandingError(
                "the icon and version details make the launcher's resources larger than 2 GiB; "
                "give an icon with fewer or smaller images");
        }
        if (result == ResourceResult::Ok) return branded;
    }
    throw BrandingError(std::string("cannot put the icon or version details into the launcher: ") +
                        DescribeResourceResult(result));
}

// Reads the resources and writes them back unchanged, then drops the result. It returns the text
// of the first failure, or empty when both steps succeed.
std::string BrandingFault(const std::vector<uint8_t>& launcher) {
    std::vector<Resource> resources;
    std::vector<uint8_t> rewritten;
    ResourceResult result = ReadResources(launcher.data(), launcher.size(), resources);
    if (result == ResourceResult::Ok) result = ReplaceResources(launcher, resources, rewritten);
    return result == ResourceResult::Ok ? "" : DescribeResourceResult(result);
}

// With nothing asked, the launcher is returned as it is and its resources are never parsed. The
// icon file is read before the launcher's resources.
std::vector<uint8_t> ApplyBranding(const std::vector<uint8_t>& launcher, const Branding& branding) {
    if (!branding.Any()) return launcher;
    std::vector<IconImage> icon;
    if (!branding.iconPath.empty()) icon = ReadIcon(branding.iconPath);
    return BrandLauncher(launcher, icon, branding.version, branding.asInvoker);
}

}  // namespace kesh::keshpack
