// What the tests of a build's output and of its interruption share: the
// files a build reads, made by code, and its command line.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// A launcher stand-in, a program image and a decompressor library that
// build accepts, in the folder.
struct BuildInputs {
    explicit BuildInputs(const ToolFolder& folder)
        : launcher(folder.Write("launcher.exe", Bytes("MZ a stand-in for launcher.exe"))),
          image(folder.Write("program.dat", image::test::FullProgram().Write())),
          dll(folder.Write("compress.dll", MakeDll({pack::kCompressorExport}))) {}

    // "build" with the launcher and image, the output, then extra.
    std::vector<std::string> Args(const std::string& output, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"build", "--launcher", launcher, "--image", image, "--output", output};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::string launcher;
    std::string image;
    std::string dll;
};

}  // namespace kesh::keshpack::test
