// Writes the seed corpora of the fuzz targets whose inputs are programs,
// icons and block streams: made by the tests' own builders at build time, so
// that no binary lives in the repository.
// usage: write_seeds FOLDER (FOLDER/TARGET/NAME).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "common/byte_cursor.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "tests/tools/icon_builder.h"
#include "tests/tools/pe_builder.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/pe/manifest.h"

namespace {

using namespace kesh;
using namespace kesh::keshpack;

// Each numbered seed resource uses language 1033 and code page 0, so the seeds differ only in
// type, name and data.
Resource Res(uint32_t type, uint32_t name, std::vector<uint8_t> data) {
    return Resource{ResourceName::Number(type), ResourceName::Number(name), 1033, 0, std::move(data)};
}

// A launcher-like program: one small icon image, group 101, a version resource and a named one.
std::vector<uint8_t> SmallLauncher() {
    const std::vector<uint8_t> group = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 44, 0, 0, 0, 1, 0};
    std::vector<uint8_t> bitmap(44, 0);
    bitmap[0] = 40;
    // The last resource has a string type and name, so a reader of this seed meets named keys
    // beside numeric ones.
    return test::MakeProgram({Res(kResourceIcon, 1, bitmap), Res(kResourceGroupIcon, 101, group),
                              Res(kResourceVersion, 1, WriteVersionResource({{"ProductName", "Seed"}})),
                              Resource{ResourceName{true, 0, u"DATA"}, ResourceName{true, 0, u"Seed"}, 0, 0, {1, 2}}});
}

// Appends a pack of one one-byte entry in run mode, then padding zero bytes, then a 64-byte table;
// padding 0 and 5 put the table right at the pack's end or 5 bytes past it.
std::vector<uint8_t> SignedGame(size_t padding) {
    std::vector<uint8_t> game =
        pack::AppendPack(test::MakeProgram({}), pack::WriteEntries({{"_virtual.dat", {1}}}), pack::kModeRun, 0);
    game.insert(game.end(), padding, 0);
    const size_t table = game.size();
    game.insert(game.end(), 64, 0x30);
    // 0x80 + 24 + 96 + 8 * 4 = 280: the table's offset goes at byte 280 and its size, 64, at 284.
    const size_t entry = 0x80 + 24 + 96 + 8 * 4;
    StoreU32(&game[entry], static_cast<uint32_t>(table));
    StoreU32(&game[entry + 4], 64);
    return game;
}

std::vector<uint8_t> Text(size_t size) {
    std::vector<uint8_t> text(size);
    // Steps 7 characters at a time through the 19-character phrase and shifts by one every 19
    // bytes: i = 0 gives 't', i = 1 gives 'k', i = 19 gives 'h', so few letters are used yet the
    // text does not repeat every 19 bytes.
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<uint8_t>("the pack of a game "[(i * 7 + i / 19) % 19]);
    return text;
}

std::vector<uint8_t> Noise(size_t size) {
    std::vector<uint8_t> noise(size);
    // A fixed seed with the well-known linear congruential constants makes every run write the
    // same bytes; bits 16 to 23 of the state become each byte.
    uint32_t state = 12345;
    for (uint8_t& b : noise) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return noise;
}

std::vector<uint8_t> BlockStream(const std::vector<uint8_t>& bytes) {
    // The smallest block size on one thread lets a few bytes past kMinBlockSize already need a
    // second block.
    pack::BlockStreamOptions options;
    options.blockSize = pack::kMinBlockSize;
    options.threads = 1;
    return pack::WriteBlockStream(bytes, options);
}

// A raw DEFLATE block behind its expanded size in two bytes, as the fuzz
// target reads its second form.
std::vector<uint8_t> SizedBlock(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> stream = BlockStream(bytes);
    // Low byte first, in two bytes only: 1000 becomes 0xE8, 0x03, and a size of 65536 or more
    // would lose its high bits.
    std::vector<uint8_t> sized = {static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>(bytes.size() >> 8)};
    // Drops the stream's header and the 4 bytes after it, keeping the rest.
    sized.insert(sized.end(), stream.begin() + pack::kBlockStreamHeaderSize + 4, stream.end());
    return sized;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_seeds FOLDER\n";
        return 2;
    }
    std::vector<uint8_t> withoutCheckSum = test::MakeProgram({Res(kResourceVersion, 1, {1, 2, 3})}, false);
    // Target folder name to file name to bytes; std::map writes both levels in sorted name order.
    const std::map<std::string, std::map<std::string, std::vector<uint8_t>>> seeds = {
        {"pe_resources_fuzz",
         {{"launcher", SmallLauncher()},
          {"no_checksum", withoutCheckSum},
          {"no_resources", test::MakeProgram({})},
          {"manifest", test::MakeProgram({Res(kResourceManifest, kProgramManifestName, AsInvokerManifest())})},
          {"manifest_text", AsInvokerManifest()},
          {"version_resource", WriteVersionResource({{"ProductName", "Seed"}, {"FileVersion", "1.2"}})}}},
        {"pe_exports_fuzz",
         {{"two_exports", test::MakeDll({"decompress_block", "?GetGlobPtr@@YAKXZ"})},
          {"no_exports", test::MakeDll({})},
          {"program", test::MakeProgram({})}}},
        {"icon_file_fuzz", {{"one_image", test::MakeIconFile({16})}, {"two_images", test::MakeIconFile({16, 24})}}},
        {"block_stream_fuzz",
         {{"one_block", BlockStream(Text(300))},
          {"two_blocks_last_stored", BlockStream(Text(pack::kMinBlockSize + 3))},
          {"stored", BlockStream(Noise(200))},
          {"raw_block", SizedBlock(Text(1000))}}},
        {"signed_image_fuzz",
         {{"padding_0", SignedGame(0)}, {"padding_5", SignedGame(5)}, {"unsigned", SmallLauncher()}}},
    };
    for (const auto& [target, files] : seeds) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
        // Makes FOLDER/TARGET and any missing parents; an existing folder is no error.
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : files) {
            // Truncation lets a rerun replace earlier seeds of the same name.
            std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // A file that failed to open fails here too, as the write leaves the stream failed;
            // the first failure returns 1, keeping the files already written.
            if (!out) {
                std::cerr << "cannot write " << (folder / name).string() << "\n";
                return 1;
            }
        }
    }
    return 0;
}
