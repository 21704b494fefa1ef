// What the tests of a build's output and of its interruption share: the
// files a build reads, made by code, and its command line.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pack/block_stream_format.h"
#include "pack/pack_format.h"
#include "tests/image/image_test_support.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tests/tools/pe_builder.h"

namespace kesh::keshpack::test {

// Bytes that deflate cannot shrink, the same in every run.
inline std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed = 1) {
    std::mt19937_64 random(seed);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i += 8) {
        const uint64_t value = random();
        for (size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<uint8_t>(value >> (8 * j));
    }
    return bytes;
}

// A launcher stand-in (a bare 32-bit GUI program), a program image with
// the libraries it lists, and a decompressor library that build
// accepts, in the folder.
struct BuildInputs {
    explicit BuildInputs(const ToolFolder& folder)
        : launcher(folder.Write("launcher.exe", MakeProgram({}))),
          image(folder.Write("program.dat", image::test::FullProgram().Write())),
          core(folder.Write("core.bin", MakeDll({"?Cls@@YAXXZ"}))),
          dll(folder.Write("compress.dll", MakeDll({pack::kCompressorExport, pack::kBlockDecoderExport}))) {}

    // "build" with the launcher and image, the output, the libraries, then extra.
    std::vector<std::string> Args(const std::string& output, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"build", "--launcher", launcher, "--image", image, "--output", output};
        const std::vector<std::string> libraries = Libraries();
        args.insert(args.end(), libraries.begin(), libraries.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The libraries the program lists, which a game that runs carries.
    std::vector<std::string> Libraries() const { return {"orvelcore.dll=" + core, "OrvelSetupDebug.dll=" + core}; }

    std::string launcher;
    std::string image;
    std::string core;
    std::string dll;
};

}  // namespace kesh::keshpack::test
