// A game's icon and version details put into a launcher: the .ico reader, the
// build options, the version resource as the system reads it, and the
// replacement of icon group 101 that keeps every other resource.
#include "tools/keshpack/pe/branding.h"

#include <gtest/gtest.h>

#include <map>

#include "common/byte_cursor.h"
#include "tests/tools/icon_builder.h"
#include "tests/tools/pe_builder.h"
#include "tests/tools/version_resource_reader.h"

namespace kesh::keshpack {
namespace {

using test::MakeIconFile;
using test::MakeProgram;

// Substring test used to look for the expected words inside error messages.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(IconFile, ImagesComeOutWithTheirSizesAndBytes) {
    const std::vector<uint8_t> file = MakeIconFile({16, 32, 48});
    const std::vector<IconImage> images = ReadIconFile(file);
    ASSERT_EQ(images.size(), 3u);
    // MakeIconFile lays the images out one after another in directory order, after a 6-byte header
    // and a 16-byte entry per image, so the first one starts at 6 + 3 * 16 = 54.
    size_t offset = 6 + 3 * 16;
    for (size_t i = 0; i < images.size(); ++i) {
        const uint8_t size = static_cast<uint8_t>(16 * (i + 1));
        EXPECT_EQ(images[i].width, size);
        EXPECT_EQ(images[i].height, size);
        EXPECT_EQ(images[i].planes, 1);
        EXPECT_EQ(images[i].bitCount, 32);
        EXPECT_EQ(images[i].data, test::MakeIconBitmap(size));
        // The reader returns each image's bytes exactly as they sit in the file, at the offset
        // tracked here.
        EXPECT_TRUE(std::equal(images[i].data.begin(), images[i].data.end(), file.begin() + offset));
        offset += images[i].data.size();
    }
}

TEST(IconFile, WhatIsNotAnIconIsRefusedInWords) {
    const std::vector<uint8_t> good = MakeIconFile({16});
    // Copies of the one-image file with a single byte changed. at() fails the test if the index
    // lies outside the file.
    const auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b.at(at) = value;
        return b;
    };
    const auto with32 = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        // at(at + 3) checks that all four bytes of the field are inside the copy before stepping
        // back to its first byte.
        StoreU32(&b.at(at + 3) - 3, value);
        return b;
    };
    // Directory entries that all name the bytes of the first image: the
    // largest list an .ico can hold, over an image of 256 x 256.
    const auto sharing = [](uint32_t count, uint32_t size) {
        const std::vector<uint8_t> bitmap = test::MakeIconBitmap(size);
        std::vector<uint8_t> file;
        // The header is three 16-bit words: reserved 0, type 1 for an icon, and the entry count,
        // which can reach at most 65535.
        for (const uint32_t v : {0u, 1u, count}) AppendU16(file, v);
        for (uint32_t i = 0; i < count; ++i) {
            // Width and height hold size & 0xFF, so a 256 image is written as 0. The two zeros are
            // the colour count and a reserved byte.
            for (const uint32_t v : {size & 0xFF, size & 0xFF, 0u, 0u}) file.push_back(static_cast<uint8_t>(v));
            AppendU16(file, 1);
            AppendU16(file, 32);
            AppendU32(file, static_cast<uint32_t>(bitmap.size()));
            // Every entry points at the same offset, just past the directory, where the one bitmap
            // follows.
            AppendU32(file, 6 + 16 * count);
        }
        file.insert(file.end(), bitmap.begin(), bitmap.end());
        return file;
    };
    // The first image's length reaches 8 bytes into the second.
    std::vector<uint8_t> overlapping = MakeIconFile({16, 32});
    // An entry's byte length sits 8 bytes into it, so 6 + 8 is the first image's length field.
    StoreU32(&overlapping.at(6 + 8), LoadU32(&overlapping.at(6 + 8)) + 8);
    std::vector<uint8_t> png = MakeIconFile({16});
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // With one entry the image data starts at 6 + 16 = 22. Only its first eight bytes change, and
    // the file is still accepted as a PNG.
    std::copy(signature, signature + 8, png.begin() + 22);
    // Patched fields: byte 2 is the type word (2 there is a cursor), byte 4 the image count, and 6
    // + 8 and 6 + 12 the first entry's length and offset. 0x40 in the length's second byte makes
    // it at least 0x4000. An offset of 0xFFFFFFF0 overflows 32 bits once any image longer than 16
    // bytes is added. The cut list keeps only 10 of the entry's 16 bytes.
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        const char* words;  // empty: accepted
    } cases[] = {
        {"a PNG image is accepted", png, ""},
        {"shorter than the header", {0, 0, 1}, "too short"},
        {"a cursor file", with(2, 2), "wrong header"},
        {"no images", with(4, 0), "holds no images"},
        {"the image list cut short", std::vector<uint8_t>(good.begin(), good.begin() + 6 + 10), "cut short"},
        {"an image past the file's end", with(6 + 8 + 1, 0x40), "lies outside the file"},
        {"an image of no bytes", with32(6 + 8, 0), "lies outside the file"},
        {"an image that starts past the file's end", with32(6 + 12, 0xFFFFFFF0u), "lies outside the file"},
        {"an image that is neither bitmap nor PNG", with(22, 3), "neither a bitmap nor a PNG"},
        {"two entries naming one image", sharing(2, 16), "images 1 and 2 share their bytes"},
        {"65535 entries naming one large image (a copy each would need 17 GB)", sharing(65535, 256),
         "share their bytes"},
        {"an image that reaches into the next", overlapping, "images 1 and 2 share their bytes"},
    };
    // Empty words mark an input that must be accepted as one image. Every other case must throw a
    // BrandingError that names both the general failure and its own reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (*c.words == 0) {
            EXPECT_EQ(ReadIconFile(c.bytes).size(), 1u);
            continue;
        }
        try {
            ReadIconFile(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const BrandingError& e) {
            EXPECT_TRUE(Contains(e.what(), "not an icon file")) << e.what();
            EXPECT_TRUE(Contains(e.what(), c.words)) << e.what();
        }
    }
}

TEST(BrandingOptions, VersionDetailsAreSpeltAsTheFileManagerKnowsThem) {
    // The icon path passes through unchanged. Given details take their canonical spelling and keep
    // their order. ProductName, FileDescription and OriginalFilename, when missing, are appended
    // in that order.
    const Branding b = BrandingFromOptions("g.ico", {"productname=Moon Rover", "FileVersion=1.2"}, "rover.exe");
    EXPECT_EQ(b.iconPath, "g.ico");
    // Names are matched without case; FileDescription and OriginalFilename,
    // not given, are the output's name.
    const std::vector<std::pair<std::string, std::string>> expected = {{"ProductName", "Moon Rover"},
                                                                       {"FileVersion", "1.2"},
                                                                       {"FileDescription", "rover"},
                                                                       {"OriginalFilename", "rover.exe"}};
    EXPECT_EQ(b.version, expected);
    // A given OriginalFilename does not feed the defaults: ProductName and FileDescription still
    // come from the output's name, rover.exe less .exe.
    const Branding named = BrandingFromOptions("", {"ORIGINALFILENAME=rover_final.exe"}, "rover.exe");
    EXPECT_EQ(named.version,
              (std::vector<std::pair<std::string, std::string>>{
                  {"OriginalFilename", "rover_final.exe"}, {"ProductName", "rover"}, {"FileDescription", "rover"}}));
    // No details given: the game is still named after its file, never the launcher; the
    // name without its last extension, as the file manager shows it.
    EXPECT_EQ(BrandingFromOptions("", {}, "Moon Rover.v2.exe").version,
              (std::vector<std::pair<std::string, std::string>>{{"ProductName", "Moon Rover.v2"},
                                                                {"FileDescription", "Moon Rover.v2"},
                                                                {"OriginalFilename", "Moon Rover.v2.exe"}}));
    // A name with no extension is used whole for all three details, and its UTF-8 bytes are kept
    // unchanged.
    EXPECT_EQ(BrandingFromOptions("", {}, "Mond\xC3\xA4ra").version,
              (std::vector<std::pair<std::string, std::string>>{{"ProductName", "Mond\xC3\xA4ra"},
                                                                {"FileDescription", "Mond\xC3\xA4ra"},
                                                                {"OriginalFilename", "Mond\xC3\xA4ra"}}));
}

TEST(BrandingOptions, BadOptionsAreRefusedInWords) {
    // A file version is 1 to 4 dot-separated numbers, each at most 65535, so five numbers, 65536,
    // an empty part, a letter or an empty value are refused. C3 must be followed by a continuation
    // byte, and ED A0 80 encodes a surrogate. Duplicates are found without regard to case, and two
    // empty values still count as given twice.
    const struct {
        std::vector<std::string> versions;
        const char* words;
    } cases[] = {
        {{"Colour=blue"}, "NAME one of Comments CompanyName FileDescription FileVersion"},
        {{"ProductName"}, "NAME=VALUE"},
        {{"FileVersion=1.2.3.4.5"}, "1 to 4 numbers"},
        {{"FileVersion=1.65536"}, "1 to 4 numbers"},
        {{"FileVersion=1..2"}, "1 to 4 numbers"},
        {{"FileVersion=v1"}, "1 to 4 numbers"},
        {{"FileVersion="}, "1 to 4 numbers"},
        {{"CompanyName=\xC3("}, "not valid UTF-8"},
        {{"CompanyName=\xED\xA0\x80"}, "not valid UTF-8"},  // a lone surrogate
        {{"Comments=" + std::string(1025, 'x')}, "longer than 1024 characters"},
        // The last one used to win without a word: a slip in a long build line.
        {{"ProductName=Moon", "productname=Sun"}, "--detail ProductName is given twice (\"Moon\" and \"Sun\")"},
        {{"Comments=", "Comments="}, "--detail Comments is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        try {
            BrandingFromOptions("", c.versions, "game.exe");
            ADD_FAILURE() << "accepted";
        } catch (const BrandingError& e) {
            EXPECT_TRUE(Contains(e.what(), c.words)) << e.what();
        }
    }
    // The limits themselves pass: exactly 1024 characters, and four numbers with 65535 in the
    // first and third places.
    EXPECT_NO_THROW(
        BrandingFromOptions("", {"Comments=" + std::string(1024, 'x'), "FileVersion=65535.0.65535.1"}, "game.exe"));
}

TEST(VersionResource, FixedNumbersAndUnicodeStringsAsTheSystemReadsThem) {
    // Missing numbers count as zero, so 7 gives 0x00070000 and 0. A product version that is not
    // plain numbers leaves the product fields equal to the file version's.
    const struct {
        const char* why;
        std::vector<std::pair<std::string, std::string>> strings;
        uint32_t fileHigh, fileLow, productHigh, productLow;
    } cases[] = {
        {"four numbers, the product version follows the file version",
         {{"FileVersion", "2.3.4.5"}, {"CompanyName", "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE"}},
         0x00020003,
         0x00040005,
         0x00020003,
         0x00040005},
        {"fewer numbers count as zeros",
         {{"FileVersion", "7"}, {"ProductVersion", "1.9"}},
         0x00070000,
         0,
         0x00010009,
         0},
        {"a product version in words keeps the file version's numbers",
         {{"ProductVersion", "1.0 beta"}, {"FileVersion", "65535.65535.65535.65535"}},
         0xFFFFFFFF,
         0xFFFFFFFF,
         0xFFFFFFFF,
         0xFFFFFFFF},
        {"no numbers at all", {{"ProductName", "Moon"}}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The resource is written and then read back by the test reader; fixed holds the 13 words
        // of VS_FIXEDFILEINFO.
        const VersionInfo info = ParseVersion(WriteVersionResource(c.strings));
        ASSERT_EQ(info.fixed.size(), 13u);
        // 0xFEEF04BD is the signature that opens VS_FIXEDFILEINFO.
        EXPECT_EQ(info.fixed[0], 0xFEEF04BDu);
        EXPECT_EQ(info.fixed[2], c.fileHigh);
        EXPECT_EQ(info.fixed[3], c.fileLow);
        EXPECT_EQ(info.fixed[4], c.productHigh);
        EXPECT_EQ(info.fixed[5], c.productLow);
        EXPECT_EQ(info.fixed[8], 0x00040004u) << "32-bit Windows";
        EXPECT_EQ(info.fixed[9], 1u) << "an application";
        // The string table is keyed by language 0409 and code page 04B0, the same pair the
        // translation lists with the code page in decimal, 1200.
        EXPECT_EQ(info.table, "040904B0");
        EXPECT_EQ(info.translation, (std::vector<uint16_t>{0x0409, 1200}));
        EXPECT_EQ(info.strings.size(), c.strings.size());
        // Only names and counts are checked here; values are compared below for one string with
        // characters outside ASCII.
        for (const auto& [name, value] : c.strings) EXPECT_TRUE(info.strings.count(name)) << name;
    }
    const VersionInfo unicode =
        ParseVersion(WriteVersionResource({{"CompanyName", "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE"}}));
    // UTF-8 comes out as UTF-16, and the four-byte character becomes a surrogate pair.
    EXPECT_EQ(unicode.strings.at("CompanyName"), u"Caf\u00E9 \u2713 \U0001F3AE");
}

// Resource with a numbered type and name; the language defaults to 1033, which is 0x0409.
Resource Res(uint32_t type, uint32_t name, std::vector<uint8_t> data, uint32_t language = 1033) {
    return Resource{ResourceName::Number(type), ResourceName::Number(name), language, 0, std::move(data)};
}

// Icon group bytes: reserved 0, type 1 and the count, then a 14-byte entry per id: 16 x 16, 1
// plane, 32 bits, a length of 4 and the id. The count and each id fill only their low byte, so
// both must stay below 256.
std::vector<uint8_t> Group(const std::vector<uint16_t>& ids) {
    std::vector<uint8_t> g = {0, 0, 1, 0, static_cast<uint8_t>(ids.size()), 0};
    for (const uint16_t id : ids) {
        const uint8_t entry[14] = {16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, static_cast<uint8_t>(id), 0};
        g.insert(g.end(), entry, entry + 14);
    }
    return g;
}

// Returns the first resource with that numbered type and name, or nullptr. Callers dereference it
// directly, so they rely on the resource being there.
const Resource* Find(const std::vector<Resource>& all, uint32_t type, uint32_t name) {
    for (const Resource& r : all) {
        if (r.type == ResourceName::Number(type) && r.name == ResourceName::Number(name)) return &r;
    }
    return nullptr;
}

TEST(BrandLauncher, GroupOneHundredOneAndTheVersionAreReplacedAndTheRestKept) {
    // The launcher's group 101 uses images 1 and 2; group 102 shares image 2 and has 3.
    const std::vector<Resource> launcher = {Res(kResourceIcon, 1, {1}),
                                            Res(kResourceIcon, 2, {2}),
                                            Res(kResourceIcon, 3, {3}),
                                            Res(kResourceGroupIcon, 101, Group({1, 2})),
                                            Res(kResourceGroupIcon, 102, Group({2, 3})),
                                            Res(kResourceVersion, 1, {0x55}),
                                            Res(6, 7, {'s', 't', 'r'}, 0)};
    const std::vector<IconImage> icon = ReadIconFile(MakeIconFile({16, 32, 48}));
    const std::vector<uint8_t> branded = BrandLauncher(MakeProgram(launcher), icon, {{"ProductName", "Moon Rover"}});
    std::vector<Resource> read;
    ASSERT_EQ(ReadResources(branded.data(), branded.size(), read), ResourceResult::Ok);

    EXPECT_EQ(Find(read, kResourceIcon, 1)->data, icon[0].data) << "image 1 was only group 101's: its number is free";
    EXPECT_EQ(Find(read, kResourceIcon, 2)->data, std::vector<uint8_t>{2}) << "group 102 still uses image 2";
    EXPECT_EQ(Find(read, kResourceIcon, 3)->data, std::vector<uint8_t>{3});
    // The two other new images take the next numbers not in use, 4 and 5, since 1 is reused and 2
    // and 3 are kept.
    EXPECT_EQ(Find(read, kResourceIcon, 4)->data, icon[1].data);
    EXPECT_EQ(Find(read, kResourceIcon, 5)->data, icon[2].data);
    EXPECT_EQ(Find(read, kResourceGroupIcon, 102)->data, Group({2, 3}));
    EXPECT_EQ(Find(read, 6, 7)->data, (std::vector<uint8_t>{'s', 't', 'r'}));
    const std::vector<uint8_t> group = Find(read, kResourceGroupIcon, 101)->data;
    // The rewritten group is a 6-byte header plus one 14-byte entry per new image. Its ids list
    // the numbers chosen above: 1, 4 and 5.
    ASSERT_EQ(group.size(), 6u + 3 * 14);
    EXPECT_EQ(U16(group, 2), 1) << "an icon, not a cursor";
    EXPECT_EQ(U16(group, 4), 3);
    const uint16_t ids[3] = {1, 4, 5};
    for (size_t i = 0; i < 3; ++i) {
        const size_t e = 6 + 14 * i;
        EXPECT_EQ(group[e], 16 * (i + 1)) << "width";
        EXPECT_EQ(group[e + 1], 16 * (i + 1)) << "height";
        EXPECT_EQ(U16(group, e + 6), 32) << "bits per pixel";
        // Each entry's length field is the length of the image it names.
        EXPECT_EQ(LoadU32(&group[e + 8]), icon[i].data.size());
        EXPECT_EQ(U16(group, e + 12), ids[i]);
    }
    EXPECT_EQ(ParseVersion(Find(read, kResourceVersion, 1)->data).strings.at("ProductName"), u"Moon Rover");
    size_t versions = 0;
    for (const Resource& r : read) {
        // Every new or rewritten resource carries the launcher's 1033; only the untouched type 6
        // resource keeps its 0.
        EXPECT_EQ(r.language, r.type == ResourceName::Number(6) ? 0u : 1033u) << "the launcher's language is kept";
        versions += r.type == ResourceName::Number(kResourceVersion) ? 1 : 0;
    }
    EXPECT_EQ(versions, 1u);
    // Five images, groups 101 and 102, one version and the type 6 resource make nine.
    EXPECT_EQ(read.size(), 9u);
}

TEST(BrandLauncher, OnlyWhatIsGivenIsReplaced) {
    const std::vector<Resource> launcher = {Res(kResourceIcon, 1, {1}), Res(kResourceGroupIcon, 101, Group({1})),
                                            Res(kResourceVersion, 1, {0x55})};
    const std::vector<uint8_t> image = MakeProgram(launcher);
    std::vector<Resource> read;
    // Without an icon, group 101 stays byte for byte the same; FileVersion 3 alone packs to
    // 0x00030000.
    const std::vector<uint8_t> versionOnly = BrandLauncher(image, {}, {{"FileVersion", "3"}});
    ASSERT_EQ(ReadResources(versionOnly.data(), versionOnly.size(), read), ResourceResult::Ok);
    EXPECT_EQ(Find(read, kResourceGroupIcon, 101)->data, Group({1}));
    EXPECT_EQ(ParseVersion(Find(read, kResourceVersion, 1)->data).fixed[2], 0x00030000u);
    // Without details, the launcher's version bytes are left as they were, though they are not a
    // readable version resource. Image 1, used only by group 101, now holds the 24-pixel bitmap.
    const std::vector<uint8_t> iconOnly = BrandLauncher(image, ReadIconFile(MakeIconFile({24})), {});
    ASSERT_EQ(ReadResources(iconOnly.data(), iconOnly.size(), read), ResourceResult::Ok);
    EXPECT_EQ(Find(read, kResourceVersion, 1)->data, std::vector<uint8_t>{0x55});
    EXPECT_EQ(Find(read, kResourceIcon, 1)->data, test::MakeIconBitmap(24));
    // A launcher without resources of its own gets them in US English.
    const std::vector<uint8_t> bare =
        BrandLauncher(MakeProgram({Res(6, 1, {0}, 0)}), ReadIconFile(MakeIconFile({16})), {});
    ASSERT_EQ(ReadResources(bare.data(), bare.size(), read), ResourceResult::Ok);
    EXPECT_EQ(Find(read, kResourceGroupIcon, 101)->language, 0x0409u);
}

// Details given without a file version keep the launcher's, which the file
// manager would otherwise show as 0.0.0.0.
TEST(BrandLauncher, TheLaunchersFileVersionStaysUnlessOneIsGiven) {
    const std::vector<uint8_t> ownVersion = WriteVersionResource({{"FileVersion", "4.5.6.7"}});
    const struct {
        const char* why;
        std::vector<uint8_t> launcherVersion;
        std::vector<std::pair<std::string, std::string>> given;
        uint32_t fileHigh, fileLow;
        std::u16string fileVersion;  // empty: none written
    } cases[] = {
        {"only a product name", ownVersion, {{"ProductName", "Moon"}}, 0x00040005, 0x00060007, u"4.5.6.7"},
        {"a file version given wins", ownVersion, {{"FileVersion", "2.1"}}, 0x00020001, 0, u"2.1"},
        {"a launcher version the bytes cannot hold", {0x55}, {{"ProductName", "Moon"}}, 0, 0, u""},
        {"a version resource cut inside its fixed part",
         std::vector<uint8_t>(ownVersion.begin(), ownVersion.begin() + 60),
         {{"ProductName", "Moon"}},
         0,
         0,
         u""},
    };
    // The launcher's file version is kept only when it can be read. Unreadable bytes, or a
    // resource cut at 60 bytes, give zeros and no FileVersion string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint8_t> branded =
            BrandLauncher(MakeProgram({Res(kResourceVersion, 1, c.launcherVersion)}), {}, c.given);
        std::vector<Resource> read;
        ASSERT_EQ(ReadResources(branded.data(), branded.size(), read), ResourceResult::Ok);
        const VersionInfo info = ParseVersion(Find(read, kResourceVersion, 1)->data);
        EXPECT_EQ(info.fixed[2], c.fileHigh);
        EXPECT_EQ(info.fixed[3], c.fileLow);
        // A missing FileVersion string reads as empty, so it compares equal to the case's empty
        // expectation.
        EXPECT_EQ(info.strings.count("FileVersion") ? info.strings.at("FileVersion") : u"", c.fileVersion);
        // Widening each char works here because every given value is ASCII.
        EXPECT_EQ(info.strings.at(c.given[0].first),
                  std::u16string(c.given[0].second.begin(), c.given[0].second.end()));
    }
}

TEST(BrandLauncher, ALauncherThatCannotBeRewrittenIsRefusedInWords) {
    std::vector<uint8_t> withPack = MakeProgram({Res(kResourceVersion, 1, {1})});
    // Twenty bytes appended after the image lie past its last section.
    withPack.insert(withPack.end(), 20, 0);
    const struct {
        const char* why;
        std::vector<uint8_t> launcher;
        const char* words;
    } cases[] = {
        {"bytes after the last section", withPack, "bytes follow that section"},
        {"not a program", {'M', 'Z'}, "not a Windows program"},
    };
    // Both refusals share the general sentence and add their own reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            BrandLauncher(c.launcher, {}, {{"ProductName", "x"}});
            ADD_FAILURE() << "accepted";
        } catch (const BrandingError& e) {
            EXPECT_TRUE(Contains(e.what(), "cannot put the icon or version details into the launcher")) << e.what();
            EXPECT_TRUE(Contains(e.what(), c.words)) << e.what();
        }
    }
}

}  // namespace
}  // namespace kesh::keshpack
