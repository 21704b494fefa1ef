// The pack's byte formats: the trailer read from hostile bytes, and the rules
// for entry names.
#include "pack/pack_format.h"

#include <cstring>

#include "common/ascii_case.h"
#include "common/bounded_length.h"
#include "common/byte_cursor.h"

namespace kesh::pack {

static_assert(kTrailerSize == 4 * sizeof(uint32_t), "the trailer is four u32 fields");
static_assert(sizeof(kMediaPrefix) - 1 == 6, "media names begin with six characters");

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Windows drops trailing dots and spaces from a path component, so ". ." or
// "..." can reach the parent just like "..": any component made only of dots
// and spaces with two dots or more is refused.
bool IsParentLikeComponent(const std::string& name, size_t begin, size_t end) {
    size_t dots = 0;
    for (size_t i = begin; i < end; ++i) {
        if (name[i] == '.') {
            ++dots;
        } else if (name[i] != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

}  // namespace

Result ReadTrailer(const uint8_t* data, size_t size, Trailer& trailer) {
    if (data == nullptr || size < kTrailerSize) return Result::NotAPack;
    return ReadTrailerOfTail(data + size - kTrailerSize, size, trailer);
}

Result ReadTrailerOfTail(const uint8_t* tail, uint64_t fileSize, Trailer& trailer) {
    if (tail == nullptr || fileSize < kTrailerSize) return Result::NotAPack;
    ByteCursor cursor(tail, kTrailerSize);
    Trailer read;
    cursor.ReadU32(read.coreValue);
    cursor.ReadU32(read.magic);
    cursor.ReadU32(read.mode);
    cursor.ReadU32(read.packOffset);
    if (read.magic != kMagic) return Result::NotAPack;
    trailer = read;
    if (read.packOffset > fileSize - kTrailerSize) return Result::Damaged;
    return Result::Ok;
}

std::string NameUpToZero(const uint8_t* name, size_t length) {
    return std::string(reinterpret_cast<const char*>(name), LengthWithin(name, length));
}

std::string LowerCaseName(const uint8_t* name, size_t length) {
    std::string lowered(reinterpret_cast<const char*>(name), length);
    for (char& c : lowered) c = LowerAscii(c);
    return lowered;
}

bool NameEqualsNoCase(const std::string& name, const char* other) { return EqualsIgnoringAsciiCase(name, other); }

bool IsMediaName(const std::string& name) {
    const size_t prefixLength = sizeof(kMediaPrefix) - 1;
    return name.size() >= prefixLength && NameEqualsNoCase(name.substr(0, prefixLength), kMediaPrefix);
}

bool StaysInFolder(const std::string& name) {
    if (name.empty() || IsSeparator(name[0])) return false;
    if (name.find(':') != std::string::npos) return false;
    // A zero byte would cut the name where the file system sees it.
    if (name.find('\0') != std::string::npos) return false;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = begin;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (IsParentLikeComponent(name, begin, end)) return false;
        begin = end + 1;
    }
    return true;
}

namespace {

// The superscript digits one to three, which Windows takes as port numbers
// too: single bytes in code page 1252, two in UTF-8.
bool IsSuperscriptDigit(const std::string& text) {
    if (text.size() == 1) return text[0] == '\xB9' || text[0] == '\xB2' || text[0] == '\xB3';
    return text.size() == 2 && text[0] == '\xC2' && IsSuperscriptDigit(text.substr(1));
}

// A name part before its extension, lower-cased, that opens a device.
bool IsDeviceBase(const std::string& base) {
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$") {
        return true;
    }
    if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) return false;
    const std::string number = base.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || IsSuperscriptDigit(number);
}

}  // namespace

bool IsDeviceName(const std::string& name) {
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = begin;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        size_t stem = begin;
        while (stem < end && name[stem] != '.') ++stem;
        while (stem > begin && name[stem - 1] == ' ') --stem;
        const std::string base = LowerCaseName(reinterpret_cast<const uint8_t*>(name.data()) + begin, stem - begin);
        if (IsDeviceBase(base)) return true;
        begin = end + 1;
    }
    return false;
}

bool IsSafeEntryName(const std::string& name) { return StaysInFolder(name) && !IsDeviceName(name); }

bool IsExportableMediaName(const std::string& name) {
    const size_t prefixLength = sizeof(kMediaPrefix) - 1;
    return IsMediaName(name) && IsSafeEntryName(name) && name.size() > prefixLength;
}

}  // namespace kesh::pack
