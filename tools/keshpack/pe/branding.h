// A game's own icon and version details, put into the launcher's resources
// before the pack is appended, so that the file manager shows the game and
// not the launcher. Portable: works on bytes, for keshpack and keshpack.exe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/keshpack/pe/pe_resources.h"

namespace kesh::keshpack {

// The icon group that the game's window may load from the executable's module.
inline constexpr uint32_t kGameIconGroup = 101;
inline constexpr uint32_t kVersionResourceName = 1;

// A refusal: the message says what is wrong and what to do.
struct BrandingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct IconImage {
    uint8_t width = 0;  // 0 stands for 256
    uint8_t height = 0;
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> data;  // a bitmap without its file header, or a PNG
};

// The images of an .ico file. Throws BrandingError for a file that is not one.
std::vector<IconImage> ReadIconFile(const std::vector<uint8_t>& bytes);

// The images of the .ico file at path. Throws FileError when it cannot be
// read or is a folder, BrandingError when it is no .ico.
std::vector<IconImage> ReadIcon(const std::string& path);

// The names a version resource may carry, as the file manager knows them.
const std::vector<std::string>& VersionStringNames();

struct Branding {
    std::string iconPath;                                      // empty: keep the launcher's icon
    std::vector<std::pair<std::string, std::string>> version;  // NAME, VALUE (UTF-8); empty: keep the launcher's
    bool asInvoker = false;                                    // an asInvoker manifest in place of the launcher's
    bool Any() const { return !iconPath.empty() || !version.empty() || asInvoker; }
};

// The branding that build's --icon FILE and --detail NAME=VALUE values ask
// for, the names spelt as the file manager knows them. A game is named after
// its file, not after the launcher: ProductName and FileDescription become
// outputFileName without its extension, and OriginalFilename outputFileName,
// unless they are given; the launcher's other details are not kept. Throws
// BrandingError for an unknown name, a name given twice, a file version that
// is not 1 to 4 numbers, or a value that is not UTF-8 text or too long.
Branding BrandingFromOptions(const std::string& iconPath, const std::vector<std::string>& versions,
                             const std::string& outputFileName);

// The file version numbers of a version resource's fixed part (as
// "1.2.3.4"); false when the bytes hold none.
bool ReadFixedFileVersion(const std::vector<uint8_t>& resource, std::string& version);

// A version resource: the fixed part (file and product version numbers) and
// the strings, in US English with Unicode texts.
std::vector<uint8_t> WriteVersionResource(const std::vector<std::pair<std::string, std::string>>& strings);

// The launcher with the icon images as icon group 101 (replacing that group
// and the images only it used), with a version resource replacing its own,
// which keeps the launcher's file version unless one is given, and, asked
// for, with the asInvoker manifest (pe/manifest.h) in place of any it
// carries. Throws BrandingError when the launcher cannot be rewritten.
std::vector<uint8_t> BrandLauncher(const std::vector<uint8_t>& launcher, const std::vector<IconImage>& icon,
                                   const std::vector<std::pair<std::string, std::string>>& version,
                                   bool asInvoker = false);

// Why the launcher's resources cannot be rewritten to name the game, in
// words, or empty when they can.
std::string BrandingFault(const std::vector<uint8_t>& launcher);

// The launcher branded as the options say; reads the icon file (FileError
// when it cannot be read or is a folder, BrandingError when it is no .ico).
std::vector<uint8_t> ApplyBranding(const std::vector<uint8_t>& launcher, const Branding& branding);

}  // namespace kesh::keshpack
