// Writes the extraction benchmark's payloads and its program image. Native;
// the script packs what this writes with keshpack.
//
//   make_bench_payload image FILE         the program: one call into the core, then exit
//   make_bench_payload big FOLDER COUNT   COUNT files of 25 MiB in FOLDER/media
//   make_bench_payload many FOLDER        3000 files of 4-64 KiB in 100 nested folders
//                                         of FOLDER/media
//   make_bench_payload gamelike FOLDER [SEED]
//                                         about 200 MiB of game-like files in FOLDER/media
//                                         (bench/game_like_payload.h); lists them on
//                                         standard output
//   make_bench_payload noise FOLDER COUNT MIB
//                                         COUNT files of MIB MiB of noise in FOLDER/media
//   make_bench_payload stream-game PLAIN_GAME COMPRESS_DLL OUT
//                                         the game as a single zlib stream
//                                         (bench/stream_game.h)
//
// The bytes are fixed by a seed, so every run measures the same files. In
// big and many, every other 64 KiB of a file is noise, the rest text of 16 letters, so a
// compressed pack is about four fifths of the plain one: neither a best case
// (zeros) nor a worst one (noise), and close to media that are mostly
// compressed already.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/game_like_payload.h"
#include "bench/stream_game.h"
#include "testkit/program_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 64 << 10;

class Noise {
public:
    explicit Noise(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

private:
    uint64_t m_state;
};

std::vector<uint8_t> FileBytes(uint64_t seed, size_t size) {
    Noise noise(seed);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i += 8) {
        uint64_t word = noise.Next();
        const bool lowEntropy = (i / kBlock) % 2 == 1;
        for (size_t k = 0; k < 8 && i + k < size; ++k, word >>= 8) {
            bytes[i + k] = lowEntropy ? static_cast<uint8_t>('a' + (word & 0x0F)) : static_cast<uint8_t>(word);
        }
    }
    return bytes;
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteImage(const fs::path& path) {
    kesh::testkit::ProgramBuilder b;
    b.Display(1, 640, 480, 32).Title("extraction benchmark");
    b.AddLibrary(1, "orvelcore.dll");
    const uint32_t hold = b.AddFunction(1, "?BenchHold@@YAXXZ");
    b.Statement(1);
    b.CallAndCheck(hold, 0);
    return WriteFile(path, b.Write());
}

bool WriteBig(const fs::path& folder, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big%03u.bin", i);
        if (!WriteFile(folder / "media" / name, FileBytes(i, 25u << 20))) return false;
    }
    return true;
}

// 10 folders with 9 folders each: 100 folders, 30 files in each, and none
// directly in media itself.
bool WriteMany(const fs::path& folder) {
    Noise sizes(12);
    for (unsigned i = 0; i < 3000; ++i) {
        const unsigned where = i % 100;
        fs::path path = folder / "media" / ("d" + std::to_string(where / 10));
        if (where % 10 != 0) path /= "e" + std::to_string(where % 10);
        const size_t size = (4u << 10) + sizes.Next() % ((60u << 10) + 1);
        if (!WriteFile(path / ("f" + std::to_string(i) + ".bin"), FileBytes(1000 + i, size))) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool ok = false;
    if (args.size() == 2 && args[0] == "image") {
        ok = WriteImage(args[1]);
    } else if (args.size() == 3 && args[0] == "big") {
        ok = WriteBig(args[1], static_cast<unsigned>(std::strtoul(args[2].c_str(), nullptr, 10)));
    } else if (args.size() == 2 && args[0] == "many") {
        ok = WriteMany(args[1]);
    } else if ((args.size() == 2 || args.size() == 3) && args[0] == "gamelike") {
        const uint64_t seed = args.size() == 3 ? std::strtoull(args[2].c_str(), nullptr, 10) : 1;
        ok = kesh::bench::WriteGameLikeSet(fs::path(args[1]) / "media", seed, std::cout);
    } else if (args.size() == 4 && args[0] == "noise") {
        const size_t size = static_cast<size_t>(std::strtoul(args[3].c_str(), nullptr, 10)) << 20;
        ok = kesh::bench::WriteIncompressibleSet(
            fs::path(args[1]) / "media", 7, static_cast<unsigned>(std::strtoul(args[2].c_str(), nullptr, 10)), size);
    } else if (args.size() == 4 && args[0] == "stream-game") {
        return kesh::bench::WriteStreamGame(args[1], args[2], args[3]) ? 0 : 1;
    } else {
        std::fprintf(stderr,
                     "usage: make_bench_payload image FILE | big FOLDER COUNT | many FOLDER | gamelike FOLDER [SEED] "
                     "| noise FOLDER COUNT MIB | stream-game PLAIN_GAME COMPRESS_DLL OUT\n");
        return 2;
    }
    if (!ok) std::fprintf(stderr, "make_bench_payload: cannot write %s\n", args[1].c_str());
    return ok ? 0 : 1;
}
