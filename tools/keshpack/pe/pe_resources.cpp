/*
 * Reads a program image's resource tree into a flat list of resources, and builds a replacement
 * resource section from such a list. ReadResources locates the tree through the headers and walks
 * its three levels with TreeReader, whose entry and byte budgets bound the walk.
 * WriteResourceSection sorts the list and groups it into runs per type and name. It then sizes
 * every region before filling a zeroed buffer through SectionWriter. ReplaceResources checks that
 * the resource section is the file's last, swaps in the new bytes and patches the header sizes and
 * the checksum that depend on them.
 */
#include "tools/keshpack/pe/pe_resources.h"

#include <algorithm>
#include <stdexcept>

#include "common/byte_cursor.h"
#include "tools/keshpack/pe/pe_headers.h"

namespace kesh::keshpack {

namespace {

// Set in an entry's name field, the low 31 bits are a text's offset. Set in its target field, they
// are a subdirectory's offset rather than a data entry's.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kDirectorySize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
// Each resource's bytes start on an 8-byte boundary within the section, and so does the data
// region itself.
constexpr size_t kDataAlignment = 8;
// When the resource section carries this flag, the optional header's initialised-data total
// follows the section's raw size.
constexpr uint32_t kInitializedData = 0x00000040;

// ------------------------------------------------------------------ reading

struct DirectoryEntry {
    ResourceName name;
    bool subdirectory = false;
    uint32_t target = 0;  // offset from the tree's start
};

// Walks a resource tree that starts at m_tree and runs m_treeSize bytes. Every offset inside the
// tree counts from that start, while data entries give RVAs that are resolved against the whole
// image.
class TreeReader {
public:
    // A 4096-byte tree gives a budget of 512 entries, shared across every directory the walk
    // reads.
    TreeReader(const uint8_t* image, size_t imageSize, const PeHeaders& headers, const uint8_t* tree, size_t treeSize)
        : m_image(image),
          m_imageSize(imageSize),
          m_headers(headers),
          m_tree(tree),
          m_treeSize(treeSize),
          m_entriesLeft(treeSize / kEntrySize),
          m_bytesLeft(imageSize) {}

    // Appends one Resource per language leaf, in the order the tree lists them. Each type and name
    // entry must point to a subdirectory, and each language entry must point to a data entry with
    // a numbered language; any other shape fails the whole read. The names and languages vectors
    // are reused, since ReadDirectory clears them.
    bool ReadAll(std::vector<Resource>& resources) {
        std::vector<DirectoryEntry> types, names, languages;
        if (!ReadDirectory(0, types)) return false;
        for (const DirectoryEntry& type : types) {
            if (!type.subdirectory || !ReadDirectory(type.target, names)) return false;
            for (const DirectoryEntry& name : names) {
                if (!name.subdirectory || !ReadDirectory(name.target, languages)) return false;
                for (const DirectoryEntry& language : languages) {
                    Resource r;
                    r.type = type.name;
                    r.name = name.name;
                    if (language.subdirectory || language.name.named) return false;
                    r.language = language.name.id;
                    if (!ReadData(language.target, r)) return false;
                    resources.push_back(std::move(r));
                }
            }
        }
        return true;
    }

private:
    // A cursor positioned at offset within the tree; an offset past its end gives a
    // default-constructed cursor instead.
    ByteCursor At(size_t offset) const {
        ByteCursor c(m_tree, m_treeSize);
        if (!c.Skip(offset)) return ByteCursor();
        return c;
    }

    // Reads the 16-byte directory header, skipping its first 12 bytes, and then its entries. The
    // last header field holds the named count in its low 16 bits and the numbered count in its
    // high 16 bits. Their sum is charged to the entry budget before any entry is read.
    bool ReadDirectory(size_t offset, std::vector<DirectoryEntry>& entries) {
        entries.clear();
        ByteCursor c = At(offset);
        uint32_t skipped = 0, counts = 0;
        if (!c.ReadU32(skipped) || !c.ReadU32(skipped) || !c.ReadU32(skipped) || !c.ReadU32(counts)) return false;
        const size_t count = size_t{counts & 0xFFFF} + (counts >> 16);
        // Checking count against the bytes left means the unchecked reads in the loop below all
        // succeed; for example, 3 entries need 24 bytes after the header.
        if (count > m_entriesLeft || count > c.Left() / kEntrySize) return false;
        m_entriesLeft -= count;
        for (size_t i = 0; i < count; ++i) {
            uint32_t name = 0, target = 0;
            c.ReadU32(name);
            c.ReadU32(target);
            DirectoryEntry e;
            if ((name & kHighBit) != 0) {
                // A text offset, like the target below, counts from the tree's start.
                if (!ReadText(name & ~kHighBit, e.name.text)) return false;
                e.name.named = true;
            } else {
                e.name.id = name;
            }
            e.subdirectory = (target & kHighBit) != 0;
            e.target = target & ~kHighBit;
            entries.push_back(std::move(e));
        }
        return true;
    }

    // A text is a 16-bit little-endian length n followed by n little-endian UTF-16 code units,
    // with no terminator; bytes 02 00 41 00 42 00 read as "AB".
    bool ReadText(size_t offset, std::u16string& text) const {
        ByteCursor c = At(offset);
        const uint8_t* length = nullptr;
        const uint8_t* chars = nullptr;
        if (!c.Take(2, length)) return false;
        const size_t n = size_t{length[0]} | (size_t{length[1]} << 8);
        if (!c.Take(2 * n, chars)) return false;
        text.resize(n);
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8));
        return true;
    }

    // A data entry holds the RVA, the length, the code page and a reserved word. The data must lie
    // inside one section's raw bytes in the file. Its length is charged against the byte budget,
    // so many leaves pointing at the same bytes cannot copy more than the image size in total.
    bool ReadData(size_t offset, Resource& r) {
        ByteCursor c = At(offset);
        uint32_t rva = 0, length = 0, reserved = 0;
        if (!c.ReadU32(rva) || !c.ReadU32(length) || !c.ReadU32(r.codePage) || !c.ReadU32(reserved)) return false;
        size_t at = 0;
        if (length > m_bytesLeft || !RvaRangeToOffset(m_headers, rva, length, m_imageSize, at)) return false;
        m_bytesLeft -= length;
        r.data.assign(m_image + at, m_image + at + length);
        return true;
    }

    const uint8_t* m_image;
    size_t m_imageSize;
    const PeHeaders& m_headers;
    const uint8_t* m_tree;
    size_t m_treeSize;
    size_t m_entriesLeft;  // each real entry has 8 bytes of its own: shared ones cannot multiply the walk
    size_t m_bytesLeft;    // nor the copies of data
};

// The section whose raw bytes begin with the resource directory, when the image has one.
ResourceResult FindResourceSection(const uint8_t* image, size_t size, const PeHeaders& headers, size_t& index) {
    uint32_t rva = 0, length = 0;
    if (!ReadDirectory(image, size, headers, kDirectoryResources, rva, length) || rva == 0) {
        return ResourceResult::NoResourceSection;
    }
    for (size_t i = 0; i < headers.sections.size(); ++i) {
        const PeSection& s = headers.sections[i];
        // A section covers an RVA up to the larger of its virtual and raw sizes. Only a directory
        // that starts at its section's first byte gives Ok. One inside a section that starts
        // elsewhere gives NotRewritable, and an RVA in no section gives Damaged.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) {
            index = i;
            return rva == s.virtualAddress ? ResourceResult::Ok : ResourceResult::NotRewritable;
        }
    }
    return ResourceResult::Damaged;
}

// ------------------------------------------------------------------ writing

int CompareNames(const ResourceName& a, const ResourceName& b) {
    // Named entries sort before numbered ones, matching a directory that stores its named entries
    // first.
    if (a.named != b.named) return a.named ? -1 : 1;
    if (!a.named) return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    // The system compares texts without regard to case; ties keep a stable order.
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    const size_t n = std::min(a.text.size(), b.text.size());
    for (size_t i = 0; i < n; ++i) {
        // Only ASCII letters fold. For example, "abc" and "ABD" first differ at the third unit, C
        // against D, so "abc" sorts first.
        if (upper(a.text[i]) != upper(b.text[i])) return upper(a.text[i]) < upper(b.text[i]) ? -1 : 1;
    }
    // When the folded prefixes are equal, the shorter text sorts first.
    if (a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
    // Texts that are equal but for case fall back to raw code units, so "ICON" sorts before
    // "Icon"; only exact duplicates compare equal.
    return a.text < b.text ? -1 : a.text > b.text ? 1 : 0;
}

// Rounds up to a multiple of a nonzero alignment: AlignUp(13, 8) is 16, AlignUp(16, 8) is 16 and
// AlignUp(0, 8) is 0.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// A zero-filled buffer of the section's final size. Every write first calls at() on its last byte,
// which throws std::out_of_range before any byte lands past the end.
class SectionWriter {
public:
    explicit SectionWriter(size_t size) : m_bytes(size, 0) {}

    void U16(size_t at, uint32_t v) {
        m_bytes.at(at + 1);
        m_bytes[at] = static_cast<uint8_t>(v);
        m_bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void U32(size_t at, uint32_t v) {
        m_bytes.at(at + 3);
        StoreU32(&m_bytes[at], v);
    }
    // Writes a directory header's named and numbered counts at its offsets 12 and 14; the other 12
    // header bytes stay zero.
    void Directory(size_t at, size_t named, size_t numbered) {
        U16(at + 12, static_cast<uint32_t>(named));
        U16(at + 14, static_cast<uint32_t>(numbered));
    }
    // An empty vector returns before the range check, whose at + size - 1 would otherwise test the
    // byte before at.
    void Bytes(size_t at, const std::vector<uint8_t>& data) {
        if (data.empty()) return;
        m_bytes.at(at + data.size() - 1);
        std::copy(data.begin(), data.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// Byte counts of the section's regions, which lie in this order: directories, data entries, texts,
// then the 8-byte-aligned data.
struct Layout {
    size_t directories = 0;  // bytes of all directories with their entries
    size_t dataEntries = 0;
    size_t texts = 0;
    size_t data = 0;
};

// Runs of equal keys in the sorted list: [begin, end) per type, then per name.
template <typename Same>
std::vector<std::pair<size_t, size_t>> Runs(size_t begin, size_t end, Same same) {
    // The input must be sorted so that equal keys are adjacent. Types 3, 3, 14, 16 give the runs
    // (0,2), (2,3) and (3,4); an empty range gives no runs.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = begin; i < end;) {
        size_t j = i + 1;
        while (j < end && same(i, j)) ++j;
        runs.emplace_back(i, j);
        i = j;
    }
    return runs;
}

}  // namespace

bool ResourceNameLess(const ResourceName& a, const ResourceName& b) { return CompareNames(a, b) < 0; }

const char* DescribeResourceResult(ResourceResult result) {
    switch (result) {
        case ResourceResult::Ok: return "fine";
        case ResourceResult::NotAnImage: return "not a Windows program (no MZ and PE signature)";
        case ResourceResult::Damaged: return "a damaged program image (its headers or resources run past its bytes)";
        case ResourceResult::NoResourceSection: return "the program has no resource section to rewrite";
        case ResourceResult::NotRewritable:
            return "the program's resources do not fill its last section, or bytes follow that section (a pack, a "
                   "signature or symbols); build from a launcher as it was linked";
    }
    // Reached only for a value outside the enum's named cases.
    return "unknown";
}

ResourceResult ReadResources(const uint8_t* image, size_t size, std::vector<Resource>& resources) {
    resources.clear();
    PeHeaders headers;
    const PeHeaderResult h = ReadPeHeaders(image, size, headers);
    if (h != PeHeaderResult::Ok)
        return h == PeHeaderResult::NotAnImage ? ResourceResult::NotAnImage : ResourceResult::Damaged;
    uint32_t rva = 0, length = 0;
    // An image with no resource directory, or one whose RVA is zero, reads as Ok with an empty
    // list.
    if (!ReadDirectory(image, size, headers, kDirectoryResources, rva, length) || rva == 0) return ResourceResult::Ok;
    // The tree's offsets count from the directory's start and reach to its section's end.
    size_t start = 0;
    // A zero length only asks where the directory's first byte lies in the file.
    if (!RvaRangeToOffset(headers, rva, 0, size, start)) return ResourceResult::Damaged;
    size_t end = start;
    for (const PeSection& s : headers.sections) {
        // The first section whose raw span, from its start to start plus rawSize inclusive, holds
        // the RVA bounds the tree, clipped to the file's size. If no section does, end stays at
        // start and the empty tree fails at its root directory.
        if (rva >= s.virtualAddress && uint64_t{rva} <= uint64_t{s.virtualAddress} + s.rawSize) {
            end = static_cast<size_t>(std::min<uint64_t>(uint64_t{s.rawOffset} + s.rawSize, size));
            break;
        }
    }
    if (end < start) return ResourceResult::Damaged;
    TreeReader reader(image, size, headers, image + start, end - start);
    // A failed walk leaves no partial list behind.
    if (!reader.ReadAll(resources)) {
        resources.clear();
        return ResourceResult::Damaged;
    }
    return ResourceResult::Ok;
}

// The list is taken by value because it is sorted here. Every region is sized first, so all
// offsets are known before any byte is written.
std::vector<uint8_t> WriteResourceSection(std::vector<Resource> resources, uint32_t sectionRva) {
    // The sort is stable, so resources with equal type, name and language are all written, in
    // their input order.
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        if (const int t = CompareNames(a.type, b.type)) return t < 0;
        if (const int n = CompareNames(a.name, b.name)) return n < 0;
        return a.language < b.language;
    });
    const auto types =
        Runs(0, resources.size(), [&](size_t i, size_t j) { return resources[i].type == resources[j].type; });
    // names[t] holds the name runs inside type run t.
    std::vector<std::vector<std::pair<size_t, size_t>>> names;
    for (const auto& [first, last] : types) {
        names.push_back(Runs(first, last, [&](size_t i, size_t j) { return resources[i].name == resources[j].name; }));
    }

    Layout size;
    // The root directory, with one entry per type.
    size.directories = kDirectorySize + kEntrySize * types.size();
    size_t nameDirectories = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        // Each type's directory, with one entry per name.
        size.directories += kDirectorySize + kEntrySize * names[t].size();
        nameDirectories += names[t].size();
        if (resources[types[t].first].type.named) size.texts += 2 + 2 * resources[types[t].first].type.text.size();
        for (const auto& [first, last] : names[t]) {
            (void)last;
            if (resources[first].name.named) size.texts += 2 + 2 * resources[first].name.text.size();
        }
    }
    // One language directory per name, each with one entry per resource.
    size.directories += kDirectorySize * nameDirectories + kEntrySize * resources.size();
    size.dataEntries = kDataEntrySize * resources.size();
    for (const Resource& r : resources) size.data += AlignUp(r.data.size(), kDataAlignment);
    // For one resource of type 3, name 1 and 10 bytes: the directories take 24 + 24 + 24 = 72
    // bytes, and one data entry gives textStart 88. With no texts, dataStart is 88, and the data
    // rounds up to 16 for a total of 104.
    const size_t textStart = size.directories + size.dataEntries;
    const size_t dataStart = AlignUp(textStart + size.texts, kDataAlignment);
    const size_t total = dataStart + size.data;
    // Both limits keep every offset and RVA written below within 32 bits, and keep an offset's
    // high bit free for the subdirectory flag.
    if (total > 0x7FFFFFFFu || total + sectionRva > 0xFFFFFFFFu) {
        throw std::length_error("the resources would pass 2 GiB");
    }

    SectionWriter w(total);
    // Type directories follow the root in type order, and language directories follow all type
    // directories, so nextNameDirectory starts where the last type directory ends.
    size_t nextDirectory = kDirectorySize + kEntrySize * types.size();  // type directories follow the root
    size_t nextNameDirectory = nextDirectory;
    for (size_t t = 0; t < types.size(); ++t) nextNameDirectory += kDirectorySize + kEntrySize * names[t].size();
    size_t nextDataEntry = size.directories, nextText = textStart, nextData = dataStart;

    // Returns an entry's name field. A number is returned with its high bit cleared; a text is
    // written at the next free text offset and its offset is returned with the high bit set.
    const auto nameField = [&](const ResourceName& name) -> uint32_t {
        if (!name.named) return name.id & ~kHighBit;
        const size_t at = nextText;
        w.U16(at, static_cast<uint32_t>(name.text.size()));
        for (size_t i = 0; i < name.text.size(); ++i) w.U16(at + 2 + 2 * i, name.text[i]);
        nextText += 2 + 2 * name.text.size();
        return static_cast<uint32_t>(at) | kHighBit;
    };
    // Named keys sort first, so the first n runs are exactly the named entries that the header
    // counts.
    const auto countNamed = [&](const std::vector<std::pair<size_t, size_t>>& runs, auto key) {
        size_t n = 0;
        for (const auto& run : runs) n += key(resources[run.first]).named ? 1 : 0;
        return n;
    };

    const auto typeKey = [](const Resource& r) -> const ResourceName& { return r.type; };
    const auto nameKey = [](const Resource& r) -> const ResourceName& { return r.name; };
    w.Directory(0, countNamed(types, typeKey), types.size() - countNamed(types, typeKey));
    for (size_t t = 0; t < types.size(); ++t) {
        const size_t typeDirectory = nextDirectory;
        nextDirectory += kDirectorySize + kEntrySize * names[t].size();
        w.U32(kDirectorySize + kEntrySize * t, nameField(resources[types[t].first].type));
        // A type entry points to its subdirectory, with the high bit set.
        w.U32(kDirectorySize + kEntrySize * t + 4, static_cast<uint32_t>(typeDirectory) | kHighBit);
        w.Directory(typeDirectory, countNamed(names[t], nameKey), names[t].size() - countNamed(names[t], nameKey));
        for (size_t n = 0; n < names[t].size(); ++n) {
            const auto [first, last] = names[t][n];
            const size_t languageDirectory = nextNameDirectory;
            nextNameDirectory += kDirectorySize + kEntrySize * (last - first);
            const size_t entry = typeDirectory + kDirectorySize + kEntrySize * n;
            w.U32(entry, nameField(resources[first].name));
            w.U32(entry + 4, static_cast<uint32_t>(languageDirectory) | kHighBit);
            w.Directory(languageDirectory, 0, last - first);
            for (size_t i = first; i < last; ++i) {
                const Resource& r = resources[i];
                const size_t leaf = languageDirectory + kDirectorySize + kEntrySize * (i - first);
                w.U32(leaf, r.language & ~kHighBit);
                // A language entry points to its data entry without the high bit, which marks it
                // as a leaf.
                w.U32(leaf + 4, static_cast<uint32_t>(nextDataEntry));
                // A data entry gives the data's RVA, not its offset within the section, hence
                // sectionRva; its fourth word stays zero from the buffer.
                w.U32(nextDataEntry, static_cast<uint32_t>(sectionRva + nextData));
                w.U32(nextDataEntry + 4, static_cast<uint32_t>(r.data.size()));
                w.U32(nextDataEntry + 8, r.codePage);
                w.Bytes(nextData, r.data);
                nextDataEntry += kDataEntrySize;
                // Each resource's data starts 8-byte aligned, and the gap before it stays zero.
                nextData += AlignUp(r.data.size(), kDataAlignment);
            }
        }
    }
    return w.Take();
}

ResourceResult ReplaceResources(const std::vector<uint8_t>& image, const std::vector<Resource>& resources,
                                std::vector<uint8_t>& rewritten) {
    PeHeaders headers;
    const PeHeaderResult h = ReadPeHeaders(image.data(), image.size(), headers);
    if (h != PeHeaderResult::Ok)
        return h == PeHeaderResult::NotAnImage ? ResourceResult::NotAnImage : ResourceResult::Damaged;
    size_t index = 0;
    const ResourceResult found = FindResourceSection(image.data(), image.size(), headers, index);
    if (found != ResourceResult::Ok) return found;
    const PeSection& section = headers.sections[index];
    const uint64_t rawEnd = uint64_t{section.rawOffset} + section.rawSize;
    // A section whose raw bytes run past the file is Damaged rather than NotRewritable.
    if (rawEnd > image.size()) return ResourceResult::Damaged;
    // Only the last section, ending exactly at the file's end, can change size without moving
    // other bytes.
    if (index + 1 != headers.sections.size() || rawEnd != image.size()) return ResourceResult::NotRewritable;
    // Every header field that the rewrite changes must lie before the bytes it replaces.
    if (section.headerOffset + 40 > section.rawOffset) return ResourceResult::Damaged;
    // Earlier sections must end, both in memory and in the file, at or before the resource
    // section's start, so the new size overlaps none of them.
    for (size_t i = 0; i < index; ++i) {
        const PeSection& s = headers.sections[i];
        if (uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize) > section.virtualAddress ||
            uint64_t{s.rawOffset} + s.rawSize > section.rawOffset) {
            return ResourceResult::NotRewritable;
        }
    }

    // May throw std::length_error, which propagates to the caller.
    const std::vector<uint8_t> bytes = WriteResourceSection(resources, section.virtualAddress);
    const uint64_t rawSize = AlignUp(bytes.size(), headers.fileAlignment);
    // The image size is the section's end rounded up to the section alignment; address 0x5000 with
    // 0x1234 bytes and 0x1000 alignment gives 0x7000.
    const uint64_t imageEnd = AlignUp(uint64_t{section.virtualAddress} + bytes.size(), headers.sectionAlignment);
    if (rawSize > 0xFFFFFFFFu || imageEnd > 0xFFFFFFFFu) return ResourceResult::Damaged;
    // The file up to the old section is kept; the new bytes follow, then zero padding up to
    // rawSize.
    rewritten.assign(image.begin(), image.begin() + section.rawOffset);
    rewritten.insert(rewritten.end(), bytes.begin(), bytes.end());
    rewritten.resize(static_cast<size_t>(section.rawOffset + rawSize), 0);

    // Offsets 8 and 16 of the section header hold its virtual size and raw size; the section's
    // address is unchanged.
    StoreU32(&rewritten[section.headerOffset + 8], static_cast<uint32_t>(bytes.size()));
    StoreU32(&rewritten[section.headerOffset + 16], static_cast<uint32_t>(rawSize));
    // The resource directory keeps its RVA, which equals the section's address, and gets the new
    // size.
    StoreU32(&rewritten[headers.directoriesOffset + kEntrySize * kDirectoryResources + 4],
             static_cast<uint32_t>(bytes.size()));
    StoreU32(&rewritten[headers.optionalOffset + kOptionalSizeOfImage], static_cast<uint32_t>(imageEnd));
    // The total moves by the difference between the raw sizes. Unsigned wrap-around keeps this
    // right when the section shrinks: 0x3000 - 0x1000 + 0x800 gives 0x2800.
    if ((section.characteristics & kInitializedData) != 0) {
        uint8_t* field = &rewritten[headers.optionalOffset + kOptionalSizeOfInitializedData];
        StoreU32(field, LoadU32(field) - section.rawSize + static_cast<uint32_t>(rawSize));
    }
    const size_t checkSum = headers.optionalOffset + kOptionalCheckSum;
    // A zero checksum stays zero. Otherwise it is recomputed last, after every other field has
    // changed.
    if (LoadU32(&rewritten[checkSum]) != 0) {
        StoreU32(&rewritten[checkSum], ComputePeCheckSum(rewritten.data(), rewritten.size(), checkSum));
    }
    return ResourceResult::Ok;
}

}  // namespace kesh::keshpack
