// Payloads of the benchmarks that compress the way a game's files do, so that
// a compressed pack is timed on what players download and not on text or
// noise alone. Native; bench/make_bench_payload.cpp writes them for the
// scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>

namespace kesh::bench {

// About 200 MiB in a few hundred files below folder, every name in lower
// case (the launcher writes names lower-cased, so a written tree compares
// with the payload byte for byte):
//   textures/  uncompressed 32-bit pictures (TGA) and block-compressed ones
//              (DDS, BC1), drawn from smooth noise with grain
//   sounds/    16-bit PCM (WAV): music of a few voices and short effects
//   models/    vertex and index arrays of deformed surfaces
//   scripts/   program text, localised strings and level data
//   bin/       real 32-bit Windows libraries found on the machine (Wine's)
//   packed/    real files that are compressed already (PNG, JPEG, gzip,
//              xz, Ogg ... found under /usr/share)
// The synthetic files are fixed by the seed; the found ones are chosen by it
// from the sorted list of what the machine holds (where it holds too few,
// noise of the same size stands in). Each file written is listed on manifest
// as "kind bytes name source". False when a file cannot be written.
bool WriteGameLikeSet(const std::filesystem::path& folder, uint64_t seed, std::ostream& manifest);

// count files of size bytes of noise, which no compressor shrinks: what the
// integrity record costs where reading is all the work.
bool WriteIncompressibleSet(const std::filesystem::path& folder, uint64_t seed, unsigned count, size_t size);

}  // namespace kesh::bench
