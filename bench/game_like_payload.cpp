/*
 * Writes two benchmark sets into a folder. The first is a game-like set of about 200 MiB: its
 * pictures, textures, sounds, models and texts are synthesised from a seed, and its libraries and
 * already-compressed files are copied from the machine. The second is a set of pure noise files.
 * Every synthetic file draws from its own Random stream, built from the seed, its kind and its
 * index, so one seed always yields the same synthetic bytes. SetWriter joins the parts: Synthesise
 * calls a maker until a kind's budget is spent, and Take copies found files up to a budget and
 * pads a shortfall with noise; both save through Write, which also appends one manifest line per
 * file.
 */
#include "bench/game_like_payload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "testkit/byte_file.h"

namespace kesh::bench {

namespace fs = std::filesystem;

namespace {

constexpr size_t kKiB = size_t{1} << 10;
constexpr size_t kMiB = size_t{1} << 20;

// What each kind of file adds up to. Together about 200 MiB, weighted as a
// game's download is: pictures and sounds first, then the libraries, then
// what was compressed before it was packed.
constexpr size_t kPictureBytes = 56 * kMiB;
constexpr size_t kBlockPictureBytes = 14 * kMiB;
constexpr size_t kMusicBytes = 30 * kMiB;
constexpr size_t kEffectBytes = 12 * kMiB;
constexpr size_t kModelBytes = 20 * kMiB;
constexpr size_t kTextBytes = 10 * kMiB;
// Only these last two budgets are filled from files found on the machine; the six above are
// synthesised from the seed.
constexpr size_t kLibraryBytes = 40 * kMiB;
constexpr size_t kPackedBytes = 16 * kMiB;

// Found files larger than this are passed over, so that no single one
// decides how the set compresses.
constexpr uintmax_t kLargestFound = 4 * kMiB;

// splitmix64. Each file draws from a stream of its own (seed, kind, index),
// so its bytes do not depend on how many files came before it.
class Random {
public:
    // The index is mixed first, then folded with the kind and mixed again, then with the seed, so
    // streams for neighbouring indices or kinds start far apart.
    Random(uint64_t seed, uint64_t kind, uint64_t index)
        : m_state(Mix(seed ^ Mix(kind * 0x100000001B3ull ^ Mix(index)))) {}
    uint64_t Next() {
        // The state only ever advances by this fixed step; what is returned is the advanced state
        // mixed.
        m_state += 0x9E3779B97F4A7C15ull;
        return Mix(m_state);
    }
    // Below needs n above zero. Between is inclusive at both ends, so Between(2, 6) draws from
    // five values.
    uint64_t Below(uint64_t n) { return Next() % n; }
    uint64_t Between(uint64_t low, uint64_t high) { return low + Below(high - low + 1); }
    // Keeps the top 53 bits and scales them by 2 to the minus 53, so the result lies in [0, 1) and
    // never reaches 1.
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // A signed step of at most width either way.
    int Grain(int width) { return width == 0 ? 0 : static_cast<int>(Below(2 * width + 1)) - width; }

private:
    static uint64_t Mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t m_state;
};

enum Kind : uint64_t { kPicture = 1, kBlockPicture, kMusic, kEffect, kModel, kText, kLibrary, kPacked };

class Bytes {
public:
    // Values are appended low byte first, the order that TGA, DDS and WAVE headers use; U32 writes
    // its low half first.
    void U8(unsigned v) { m_bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(unsigned v) {
        U8(v & 0xff);
        U8((v >> 8) & 0xff);
    }
    void U32(uint32_t v) {
        U16(v & 0xffff);
        U16(v >> 16);
    }
    // The float's bit pattern is copied unchanged and stored through U32, so it too lands low byte
    // first.
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Text(const char* text) { Text(std::string(text)); }
    void Text(const std::string& text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
    size_t Size() const { return m_bytes.size(); }
    // Get hands out the vector itself, so callers can append pixels to it or move it out as the
    // file's bytes.
    std::vector<uint8_t>& Get() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Smooth noise on a square that wraps at its edges, so a picture drawn from
// it tiles as a game's textures do.
class ValueNoise {
public:
    // One random value per cell of a cells-by-cells grid, drawn in row order from the caller's
    // stream.
    ValueNoise(Random& random, unsigned cells) : m_cells(cells), m_values(static_cast<size_t>(cells) * cells) {
        for (double& v : m_values) v = random.Unit();
    }
    // x and y are expected in [0, 1). Value wraps ix + 1 back to 0 at the last cell, so the right
    // edge meets the left; with 4 cells, x 0.9 gives fx 3.6, ix 3, and its right-hand neighbour is
    // cell 0.
    double At(double x, double y) const {
        const double fx = x * m_cells, fy = y * m_cells;
        const unsigned ix = static_cast<unsigned>(fx), iy = static_cast<unsigned>(fy);
        const double tx = Smooth(fx - ix), ty = Smooth(fy - iy);
        const double a = Value(ix, iy), b = Value(ix + 1, iy), c = Value(ix, iy + 1), d = Value(ix + 1, iy + 1);
        // Each row pair is blended across x, then the two results are blended across y.
        return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
    }

private:
    // Maps t to 3t² - 2t³, which is flat at 0 and 1, so the noise shows no creases at cell
    // borders.
    static double Smooth(double t) { return t * t * (3 - 2 * t); }
    double Value(unsigned x, unsigned y) const { return m_values[(y % m_cells) * m_cells + x % m_cells]; }
    unsigned m_cells;
    std::vector<double> m_values;
};

// A few octaves of noise, halving in weight: in [0, 1).
class Fractal {
public:
    // Octave i has firstCells << i cells, each twice as fine as the last, all built in order from
    // the same stream.
    Fractal(Random& random, unsigned firstCells, unsigned octaves) {
        for (unsigned i = 0; i < octaves; ++i) m_octaves.emplace_back(random, firstCells << i);
    }
    // Weights run 0.5, 0.25 and so on, and the sum is divided by their total (0.9375 for four
    // octaves), so the result stays in the [0, 1) range of a single octave.
    double At(double x, double y) const {
        double sum = 0, weight = 0.5, total = 0;
        for (const ValueNoise& octave : m_octaves) {
            sum += octave.At(x, y) * weight;
            total += weight;
            weight *= 0.5;
        }
        return sum / total;
    }

private:
    std::vector<ValueNoise> m_octaves;
};

struct Rgb {
    int r, g, b;
};

// Keeps a channel within 0 to 255 after grain pushes it past either end.
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

Rgb RandomColour(Random& random) {
    return {static_cast<int>(random.Below(256)), static_cast<int>(random.Below(256)),
            static_cast<int>(random.Below(256))};
}

// A picture as painted: a smooth pattern between three colours, with the
// grain of a scan or a brush on every pixel. BGRA, rows from the top.
std::vector<uint8_t> Paint(Random& random, unsigned width, unsigned height) {
    // The coarsest octave has 2 to 6 cells; with four octaves, the finest has 16 to 48.
    const Fractal pattern(random, static_cast<unsigned>(random.Between(2, 6)), 4);
    const Rgb colours[3] = {RandomColour(random), RandomColour(random), RandomColour(random)};
    const int grain = static_cast<int>(random.Between(2, 12));
    // One picture in four gets an alpha channel shaped by the pattern; the others are fully
    // opaque.
    const bool alpha = random.Below(4) == 0;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    uint8_t* p = pixels.data();
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x, p += 4) {
            const double n = pattern.At(static_cast<double>(x) / width, static_cast<double>(y) / height);
            // Below n 0.5 the pixel blends colour 0 toward colour 1 with t = 2n; above it, colour
            // 1 toward colour 2 with t = 2n - 1. For example, n 0.75 gives t 0.5, halfway from
            // colour 1 to colour 2.
            const double t = n < 0.5 ? n * 2 : n * 2 - 1;
            const Rgb& from = colours[n < 0.5 ? 0 : 1];
            const Rgb& to = colours[n < 0.5 ? 1 : 2];
            // Grain is drawn separately for blue, green and red, in that order, so each pixel
            // takes three draws from the stream.
            p[0] = static_cast<uint8_t>(Clamp255(static_cast<int>(from.b + (to.b - from.b) * t) + random.Grain(grain)));
            p[1] = static_cast<uint8_t>(Clamp255(static_cast<int>(from.g + (to.g - from.g) * t) + random.Grain(grain)));
            p[2] = static_cast<uint8_t>(Clamp255(static_cast<int>(from.r + (to.r - from.r) * t) + random.Grain(grain)));
            // Alpha is n * 320 - 32, clamped: fully transparent below n 0.1, fully opaque from
            // about n 0.9, and a ramp between.
            p[3] = alpha ? static_cast<uint8_t>(Clamp255(static_cast<int>(n * 320) - 32)) : 255;
        }
    }
    return pixels;
}

// Below(4) picks a shift of 0 to 3, so the side is 128, 256, 512 or 1024.
unsigned PictureSide(Random& random) { return 128u << random.Below(4); }  // 128 to 1024

// An uncompressed 32-bit TGA.
std::vector<uint8_t> Picture(Random& random) {
    const unsigned width = PictureSide(random);
    // One picture in three is half as tall as it is wide.
    const unsigned height = random.Below(3) == 0 ? width / 2 : width;
    Bytes out;
    out.U8(0);                              // no image id
    out.U8(0);                              // no colour map
    out.U8(2);                              // true colour, uncompressed
    for (int i = 0; i < 5; ++i) out.U8(0);  // colour map details
    // The image origin, x then y, at zero.
    out.U16(0);
    out.U16(0);
    out.U16(width);
    out.U16(height);
    // Bits per pixel, matching the four BGRA bytes Paint writes.
    out.U8(32);
    out.U8(0x28);  // 8 bits of alpha, rows from the top
    // The pixels follow the 18-byte header directly, with no footer after them.
    const std::vector<uint8_t> pixels = Paint(random, width, height);
    out.Get().insert(out.Get().end(), pixels.begin(), pixels.end());
    return std::move(out.Get());
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and packs red highest.
unsigned To565(const Rgb& c) { return static_cast<unsigned>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)); }

// Stretches each field back to 0 to 255, so a field of 31 becomes 255 and 0 stays 0.
Rgb From565(unsigned v) {
    return {static_cast<int>((v >> 11) * 255 / 31), static_cast<int>(((v >> 5) & 63) * 255 / 63),
            static_cast<int>((v & 31) * 255 / 31)};
}

// One 4x4 block as BC1: the block's darkest and brightest colours as the
// ends, each pixel the nearest of the four colours between them.
void EncodeBlock(const uint8_t* pixels, unsigned width, unsigned bx, unsigned by, Bytes& out) {
    Rgb block[16];
    int low = 0, high = 0;
    for (unsigned i = 0; i < 16; ++i) {
        // Pixel i of the block sits on row by * 4 + i / 4 and column bx * 4 + i % 4, at four bytes
        // a pixel.
        const uint8_t* p = pixels + ((static_cast<size_t>(by) * 4 + i / 4) * width + bx * 4 + i % 4) * 4;
        // The source is BGRA, so the blue and red bytes swap places here.
        block[i] = {p[2], p[1], p[0]};
        // Luma weighs green most, then red, then blue; on ties the first pixel found is kept.
        const auto luma = [](const Rgb& c) { return c.r * 3 + c.g * 6 + c.b; };
        if (luma(block[i]) < luma(block[low])) low = static_cast<int>(i);
        if (luma(block[i]) > luma(block[high])) high = static_cast<int>(i);
    }
    unsigned end0 = To565(block[high]), end1 = To565(block[low]);
    // The larger 565 value goes first, which in BC1 selects the four-colour mode. When both ends
    // are equal, all indices are written as zero and every pixel takes that one colour.
    if (end0 < end1) std::swap(end0, end1);
    out.U16(end0);
    out.U16(end1);
    if (end0 == end1) {
        out.U32(0);
        return;
    }
    const Rgb a = From565(end0), b = From565(end1);
    const int dr = b.r - a.r, dg = b.g - a.g, db = b.b - a.b;
    const int length = dr * dr + dg * dg + db * db;
    uint32_t indices = 0;
    for (unsigned i = 0; i < 16; ++i) {
        // Projects each pixel onto the line from end0 to end1, so t 0 means end0 and t 1 means
        // end1.
        const int along = (block[i].r - a.r) * dr + (block[i].g - a.g) * dg + (block[i].b - a.b) * db;
        const double t = length > 0 ? static_cast<double>(along) / length : 0;
        // Index 0 is end0, 1 is end1, 2 lies a third of the way and 3 two thirds. The thresholds
        // sit at the midpoints between these, so t 0.4 picks index 2.
        const unsigned index = t < 1.0 / 6 ? 0 : t < 0.5 ? 2 : t < 5.0 / 6 ? 3 : 1;
        // Pixel i takes bits 2i and 2i + 1, so the first pixel sits in the lowest bits.
        indices |= index << (2 * i);
    }
    out.U32(indices);
}

// A DDS file of one BC1 level, as games ship most of their textures.
std::vector<uint8_t> BlockPicture(Random& random) {
    // Twice the TGA side, so both sides are multiples of 4 and every row of blocks is whole.
    const unsigned width = PictureSide(random) * 2;  // 256 to 2048
    const unsigned height = random.Below(3) == 0 ? width / 2 : width;
    // The picture is painted in full and then encoded, so the file holds only BC1 blocks, 8 bytes
    // for each 16 pixels.
    const std::vector<uint8_t> pixels = Paint(random, width, height);
    Bytes out;
    out.Text("DDS ");
    // Size of the header that follows the magic.
    out.U32(124);
    out.U32(0x81007);  // caps, height, width, pixel format, linear size
    out.U32(height);
    out.U32(width);
    // The linear size is the block count times 8; a 256 by 128 texture gives 64 * 32 * 8 = 16384
    // bytes.
    out.U32(width / 4 * (height / 4) * 8);
    out.U32(0);                               // depth
    out.U32(0);                               // mipmap count
    for (int i = 0; i < 11; ++i) out.U32(0);  // reserved
    // Size of the pixel format structure.
    out.U32(32);
    out.U32(4);  // a four-character code follows
    out.Text("DXT1");
    for (int i = 0; i < 5; ++i) out.U32(0);  // bit count and masks
    out.U32(0x1000);                         // a texture
    for (int i = 0; i < 4; ++i) out.U32(0);
    for (unsigned by = 0; by < height / 4; ++by) {
        for (unsigned bx = 0; bx < width / 4; ++bx) EncodeBlock(pixels.data(), width, bx, by, out);
    }
    return std::move(out.Get());
}

// One period of a sine in 4096 steps, at full 16-bit scale.
const std::array<int, 4096>& SineTable() {
    // The table is built once, on first use, and shared by every sound.
    static const std::array<int, 4096> table = [] {
        std::array<int, 4096> t{};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<int>(std::lround(32767 * std::sin(i * 6.283185307179586 / 4096)));
        return t;
    }();
    return table;
}

void WaveHeader(Bytes& out, unsigned channels, unsigned rate, uint32_t dataBytes) {
    out.Text("RIFF");
    // The RIFF size counts everything after its first 8 bytes: 36 bytes of header plus the data.
    out.U32(36 + dataBytes);
    out.Text("WAVEfmt ");
    out.U32(16);
    out.U16(1);  // PCM
    out.U16(channels);
    out.U32(rate);
    // The byte rate and the block align both assume 16-bit samples: 2 bytes per channel.
    out.U32(rate * channels * 2);
    out.U16(channels * 2);
    out.U16(16);
    out.Text("data");
    out.U32(dataBytes);
}

// Clamps to the 16-bit range and writes the low 16 bits of the two's complement value, so -1
// becomes 0xFFFF.
void Sample(Bytes& out, int value) { out.U16(static_cast<unsigned>(std::clamp(value, -32768, 32767)) & 0xffff); }

// Music: a bass, a chord tone and a tune on a scale, each note with two
// overtones and a fading envelope, panned apart, over a recording's noise
// floor. 44.1 kHz stereo.
std::vector<uint8_t> Music(Random& random) {
    const auto& sine = SineTable();
    const unsigned rate = 44100;
    // 2 to 6 MiB of sample data, at 4 bytes per frame for two 16-bit channels.
    const uint32_t frames = static_cast<uint32_t>(random.Between(2 * kMiB, 6 * kMiB) / 4);
    // The beat is measured in frames: 120 beats a minute gives 44100 * 60 / 120 = 22050 frames.
    const unsigned beat = static_cast<unsigned>(rate * 60 / random.Between(80, 150));
    const int floor = static_cast<int>(random.Between(6, 40));
    static const double kScale[] = {1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8};
    // The root lies between 55 and 110 Hz.
    const double root = 55.0 * (1 + random.Unit());
    struct Voice {
        double octave;
        unsigned beatsPerNote;
        int loudness;
        int pan;  // 0 left to 8 right
        uint32_t phase = 0, step = 0;
        unsigned left = 0, length = 0;
    } voices[3] = {{1, 2, 7000, 3}, {4, 1, 4000, 6}, {8, 1, 3000, 2}};
    Bytes out;
    WaveHeader(out, 2, rate, frames * 4);
    for (uint32_t f = 0; f < frames; ++f) {
        int left = 0, right = 0;
        for (Voice& v : voices) {
            // When a note runs out, a new scale step is drawn (one Below(7) per note) and the
            // countdown restarts.
            if (v.left == 0) {
                const double frequency = root * v.octave * kScale[random.Below(7)];
                // The step is the frequency as a fraction of the rate times 2^32, so the 32-bit
                // phase wraps once per period; 110 Hz gives a step of about 10.7 million.
                v.step = static_cast<uint32_t>(frequency / rate * 4294967296.0);
                v.length = v.left = beat * v.beatsPerNote;
            }
            // The envelope is 256 at a note's first frame and falls linearly toward zero at its
            // last.
            const int envelope = static_cast<int>(256 * v.left / v.length);
            --v.left;
            v.phase += v.step;
            // phase >> 20 keeps the 12 bits that index 4096 entries. Doubling or tripling the
            // phase, wrapping in 32 bits, plays the overtones at two and three times the pitch, at
            // half and quarter weight.
            const int tone = sine[v.phase >> 20] + sine[(v.phase * 2) >> 20] / 2 + sine[(v.phase * 3) >> 20] / 4;
            // A tone peaks at 1.75 * 32767, so a voice reaches about 1.75 times its loudness; all
            // three together stay below 24500 before the noise floor is added.
            const int value = static_cast<int>(static_cast<int64_t>(tone) * v.loudness / 32767 * envelope / 256);
            // Pan 3 sends 5/8 of the voice left and 3/8 right.
            left += value * (8 - v.pan) / 8;
            right += value * v.pan / 8;
        }
        // The noise floor is drawn separately for each channel.
        Sample(out, left + random.Grain(floor));
        Sample(out, right + random.Grain(floor));
    }
    return std::move(out.Get());
}

// An effect: a filtered burst of noise and a falling tone that fade out,
// then a little silence. 22.05 kHz mono.
std::vector<uint8_t> Effect(Random& random) {
    const auto& sine = SineTable();
    const unsigned rate = 22050;
    // 24 to 600 KiB of 2-byte samples; the last eighth of them is silence.
    const uint32_t samples = static_cast<uint32_t>(random.Between(24 * kKiB, 600 * kKiB) / 2);
    const uint32_t sound = samples - samples / 8;
    // noise is a one-pole low-pass of white noise; a smaller smoothing follows new values more
    // slowly and dulls the burst.
    const double smoothing = 0.05 + random.Unit() * 0.6;
    const int loudness = static_cast<int>(random.Between(4000, 20000));
    double start = 200 + random.Unit() * 1500, noise = 0;
    uint32_t phase = 0;
    Bytes out;
    WaveHeader(out, 1, rate, samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        if (i >= sound) {
            Sample(out, 0);
            continue;
        }
        const double fade = 1.0 - static_cast<double>(i) / sound;
        noise += (random.Unit() * 2 - 1 - noise) * smoothing;
        // The pitch falls linearly with the fade, from start down to 0.3 of it at the end.
        phase += static_cast<uint32_t>(start * (0.3 + 0.7 * fade) / rate * 4294967296.0);
        // Sixty parts noise to forty parts tone, with the fade squared so the sound dies faster
        // toward the end.
        const double value = (noise * 0.6 + sine[phase >> 20] / 32767.0 * 0.4) * loudness * fade * fade;
        Sample(out, static_cast<int>(value));
    }
    return std::move(out.Get());
}

// A model: a torus or a sphere, dented by smooth noise, as vertices
// (position, normal, texture coordinates in floats) and triangles (16- or
// 32-bit indices); half of them carry a skeleton's animation of smooth
// curves after that.
std::vector<uint8_t> Model(Random& random) {
    // When animated, two thirds of the target go to the mesh and the rest to the animation.
    const size_t target = random.Between(96 * kKiB, 2 * kMiB);
    const bool animated = random.Below(2) == 0;
    const size_t meshBytes = animated ? target * 2 / 3 : target;
    // About 44 bytes per grid point: 32 for eight floats and 12 for six 16-bit indices. For
    // example, a 440 KiB mesh gives 450560 / 44 = 10240, a side of 101 and 10201 vertices. The
    // side is never below 8.
    const unsigned side = std::max(8u, static_cast<unsigned>(std::sqrt(meshBytes / 44.0)));
    const uint32_t vertices = side * side;
    const bool wide = vertices > 65535;
    // Each square of four neighbouring grid points gives two triangles, or six indices.
    const uint32_t indices = (side - 1) * (side - 1) * 6;
    const bool torus = random.Below(2) == 0;
    // The major radius is 1 to 5 and the minor 0.2 to 1.2; a sphere uses only the major one.
    const double major = 1 + random.Unit() * 4, minor = 0.2 + random.Unit();
    const Fractal dents(random, 4, 3);
    const double depth = 0.02 + random.Unit() * 0.1;
    Bytes out;
    // Then 1, the vertex count and the index count, as 32-bit values.
    out.Text("MESH");
    out.U32(1);
    out.U32(vertices);
    out.U32(indices);
    const double pi = 3.141592653589793;
    for (unsigned row = 0; row < side; ++row) {
        for (unsigned column = 0; column < side; ++column) {
            const double u = static_cast<double>(column) / (side - 1), v = static_cast<double>(row) / (side - 1);
            // On a torus both angles go all the way round; on a sphere b runs from pole to pole.
            const double a = u * 2 * pi, b = torus ? v * 2 * pi : v * pi;
            // With dents in [0, 1), the scale stays within half the depth either side of 1.
            const double scale = 1 + depth * (dents.At(u, v) - 0.5);
            double nx, ny, nz, x, y, z;
            if (torus) {
                nx = std::cos(a) * std::cos(b), ny = std::sin(a) * std::cos(b), nz = std::sin(b);
                x = (major + minor * std::cos(b)) * std::cos(a) * scale;
                y = (major + minor * std::cos(b)) * std::sin(a) * scale;
                z = minor * std::sin(b) * scale;
            } else {
                nx = std::sin(b) * std::cos(a), ny = std::sin(b) * std::sin(a), nz = std::cos(b);
                x = major * nx * scale, y = major * ny * scale, z = major * nz * scale;
            }
            // Eight floats per vertex, in this order: position, normal, then u and v.
            for (double c : {x, y, z, nx, ny, nz, u, v}) out.F32(static_cast<float>(c));
        }
    }
    for (unsigned row = 0; row + 1 < side; ++row) {
        for (unsigned column = 0; column + 1 < side; ++column) {
            const uint32_t a = row * side + column, b = a + 1, c = a + side, d = c + 1;
            // Triangles a, c, b and b, c, d share the edge from b to c.
            for (uint32_t i : {a, c, b, b, c, d}) {
                if (wide) {
                    out.U32(i);
                } else {
                    out.U16(i);
                }
            }
        }
    }
    if (animated) {
        const unsigned bones = static_cast<unsigned>(random.Between(16, 64));
        // Each frame holds 7 floats, or 28 bytes, per bone. The division rounds down, and the + 1
        // guarantees at least one frame.
        const unsigned frames = static_cast<unsigned>((target - out.Size()) / (bones * 28) + 1);
        out.Text("ANIM");
        out.U32(bones);
        out.U32(frames);
        std::vector<double> speeds(bones * 7), offsets(bones * 7);
        // Each of a bone's seven curves has its own speed of up to 0.2 radians a frame and its own
        // phase.
        for (size_t i = 0; i < speeds.size(); ++i) speeds[i] = random.Unit() * 0.2, offsets[i] = random.Unit() * 6.28;
        for (unsigned f = 0; f < frames; ++f) {
            for (size_t i = 0; i < speeds.size(); ++i)
                out.F32(static_cast<float>(std::sin(f * speeds[i] + offsets[i])));
        }
    }
    return std::move(out.Get());
}

// Words of a made-up language, the common ones far more often than the
// rare ones, as in any text.
class Words {
public:
    // 3000 words of 1 to 4 syllables each, from 22 syllables; the same word can appear more than
    // once.
    explicit Words(Random& random) {
        static const char* kSyllables[] = {"ka", "ro", "tel", "mi",  "an", "dor", "e",   "sha", "lu", "ven", "ti",
                                           "or", "ba", "qui", "nes", "fa", "ul",  "gri", "mo",  "se", "tha", "in"};
        constexpr size_t kCount = sizeof kSyllables / sizeof kSyllables[0];
        for (int i = 0; i < 3000; ++i) {
            std::string word;
            const uint64_t parts = random.Between(1, 4);
            for (uint64_t k = 0; k < parts; ++k) word += kSyllables[random.Below(kCount)];
            m_words.push_back(word);
        }
    }
    // A bound is drawn first and then an index below it, so low indices come far more often: index
    // 0 is possible under every bound, but index 2999 only under the largest.
    const std::string& Pick(Random& random) const { return m_words[random.Below(random.Below(m_words.size()) + 1)]; }
    std::string Sentence(Random& random) const {
        std::string s;
        const uint64_t count = random.Between(3, 16);
        for (uint64_t i = 0; i < count; ++i) s += (i ? " " : "") + Pick(random);
        // Every syllable starts with a lowercase ASCII letter, so subtracting 32 capitalises the
        // sentence.
        s[0] = static_cast<char>(s[0] - 32);
        // One sentence in five ends with a question mark.
        return s + (random.Below(5) == 0 ? "?" : ".");
    }

private:
    std::vector<std::string> m_words;
};

std::string Number(Random& random, int digits) {
    char text[32];
    // Values lie in [-300, 700), printed with the given number of decimals.
    std::snprintf(text, sizeof text, "%.*f", digits, (random.Unit() - 0.3) * 1000);
    return text;
}

// Program text, strings of one language, or a level's objects.
std::string Text(Random& random, const Words& words, unsigned form) {
    // The target is 2 to 400 KiB. Whole chunks are appended until it is reached, so the text can
    // pass it by up to one chunk.
    const size_t size = random.Between(2 * kKiB, 400 * kKiB);
    std::string text;
    while (text.size() < size) {
        // Form 0 writes script-like functions, each under a comment line; form 1 writes lines of
        // key = "two sentences"; form 2 writes one object per line with a trailing comma.
        if (form == 0) {
            const std::string name = words.Pick(random) + "_" + words.Pick(random);
            text += "-- " + words.Sentence(random) + "\nfunction " + name + "(self, " + words.Pick(random) + ")\n";
            const uint64_t lines = random.Between(2, 12);
            for (uint64_t i = 0; i < lines; ++i) {
                const std::string target = words.Pick(random);
                switch (random.Below(4)) {
                    case 0: text += "    local " + target + " = " + Number(random, 0) + "\n"; break;
                    case 1:
                        text += "    if self." + target + " > " + Number(random, 1) +
                                " then\n        self:" + words.Pick(random) + "()\n    end\n";
                        break;
                    case 2:
                        text +=
                            "    self." + target + " = self." + words.Pick(random) + " * " + Number(random, 2) + "\n";
                        break;
                    default:
                        text += "    " + words.Pick(random) + "(self, \"" + words.Sentence(random) + "\")\n";
                        break;
                }
            }
            text += "end\n\n";
        } else if (form == 1) {
            text += words.Pick(random) + "_" + words.Pick(random) + "_" + std::to_string(random.Below(900)) + " = \"" +
                    words.Sentence(random) + " " + words.Sentence(random) + "\"\n";
        } else {
            text += "{ \"type\": \"" + words.Pick(random) + "\", \"x\": " + Number(random, 2) +
                    ", \"y\": " + Number(random, 2) + ", \"z\": " + Number(random, 2) +
                    ", \"turn\": " + std::to_string(random.Below(8) * 45) +
                    ", \"layer\": " + std::to_string(random.Below(4)) + " },\n";
        }
    }
    return text;
}

std::string LowerCaseSafe(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Lowercases ASCII letters and turns every other character outside letters, digits, dot,
        // dash and underscore into an underscore.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    // Only the last 60 characters are kept, so the name's ending survives.
    return out.size() > 60 ? out.substr(out.size() - 60) : out;
}

// The regular files below root whose names end in one of the endings, of
// smallest bytes up to the largest taken, sorted so that the seed alone
// chooses.
std::vector<fs::path> FindFiles(const fs::path& root, const std::vector<std::string>& endings, bool recursive,
                                uintmax_t smallest) {
    std::vector<fs::path> found;
    std::error_code error;
    const auto consider = [&](const fs::directory_entry& entry) {
        std::error_code e;
        // Non-regular files and symlinks are skipped, and any failed query skips the file.
        if (!entry.is_regular_file(e) || entry.is_symlink(e)) return;
        const uintmax_t size = entry.file_size(e);
        if (e || size < smallest || size > kLargestFound) return;
        const std::string name = LowerCaseSafe(entry.path().filename().string());
        for (const std::string& ending : endings) {
            // The name must be longer than the ending, so a file named just ".dll" is skipped; the
            // match uses the lowercased name.
            if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
                found.push_back(entry.path());
                return;
            }
        }
    };
    if (recursive) {
        // Directories denied by permission are skipped, but any other error ends the walk and
        // keeps what was found so far.
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            consider(*it);
        }
    } else {
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) consider(*it);
    }
    std::sort(found.begin(), found.end());
    return found;
}

class SetWriter {
public:
    SetWriter(const fs::path& folder, uint64_t seed, std::ostream& manifest)
        : m_folder(folder), m_seed(seed), m_manifest(manifest) {}

    // Parent folders are created first, and a failure there shows up only as a failed write. On
    // success, a manifest line of kind, size, name and source is appended.
    bool Write(const char* kind, const std::string& name, const std::vector<uint8_t>& bytes,
               const std::string& source) {
        const fs::path path = m_folder / name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (!testkit::WriteBytes(path.string(), bytes)) return false;
        m_manifest << kind << ' ' << bytes.size() << ' ' << name << ' ' << source << '\n';
        return true;
    }

    // Synthetic files of one kind until they add up to budget.
    template <typename Make>
    bool Synthesise(Kind kind, const char* label, const char* folder, const char* ending, size_t budget, Make make) {
        size_t total = 0;
        // The loop ends once the total reaches the budget, so the last file can carry the kind
        // past it by up to one file's size.
        for (uint64_t index = 0; total < budget; ++index) {
            Random random(m_seed, kind, index);
            const std::vector<uint8_t> bytes = make(random, index);
            char name[64];
            // Names such as textures/picture007.tga; an index above 999 simply takes more digits.
            std::snprintf(name, sizeof name, "%s/%s%03u%s", folder, label, static_cast<unsigned>(index), ending);
            if (!Write(label, name, bytes, "seed")) return false;
            total += bytes.size();
        }
        return true;
    }

    // Found files, in an order the seed shuffles, until they add up to
    // budget; where the machine holds too few, noise stands in for more than
    // a hundredth of the budget missing.
    bool Take(Kind kind, const char* label, const char* folder, std::vector<fs::path> found, size_t budget) {
        // Stream index 0 of the kind drives both the shuffle and any noise files.
        Random random(m_seed, kind, 0);
        // A Fisher–Yates shuffle: each position from the end swaps with a random one at or before
        // it.
        for (size_t i = found.size(); i > 1; --i) std::swap(found[i - 1], found[random.Below(i)]);
        size_t total = 0;
        unsigned index = 0;
        for (const fs::path& path : found) {
            std::vector<uint8_t> bytes;
            // Unreadable files, and files that would pass the budget, are skipped, while later
            // smaller ones may still fit, so the total never exceeds the budget.
            if (!testkit::ReadBytes(path.string(), bytes) || total + bytes.size() > budget) continue;
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%03u-", index++);
            if (!Write(label, std::string(folder) + "/" + prefix + LowerCaseSafe(path.filename().string()), bytes,
                       path.string())) {
                return false;
            }
            total += bytes.size();
        }
        // For example, with a 40 MiB budget and 39.7 MiB found, the 0.3 MiB shortfall is within
        // 0.4 MiB, so no noise is written.
        if (budget - total <= budget / 100) return true;
        // Noise files of 64 KiB to 1 MiB, the last one trimmed to fit; filling stops once less
        // than 4 KiB remains.
        while (budget - total >= 4 * kKiB) {
            std::vector<uint8_t> bytes(std::min<size_t>(budget - total, random.Between(64 * kKiB, kMiB)));
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.Next());
            char name[64];
            std::snprintf(name, sizeof name, "%s/%03u-stand-in.bin", folder, index++);
            if (!Write(label, name, bytes, "noise(too-few-found)")) return false;
            total += bytes.size();
        }
        return true;
    }

private:
    fs::path m_folder;
    uint64_t m_seed;
    std::ostream& m_manifest;
};

}  // namespace

bool WriteGameLikeSet(const fs::path& folder, uint64_t seed, std::ostream& manifest) {
    SetWriter set(folder, seed, manifest);
    // The vocabulary comes from an index far above any text file's index, so every text file
    // shares one word list.
    Random wordsRandom(seed, kText, 1u << 20);
    const Words words(wordsRandom);
    std::vector<fs::path> libraries;
    // The first folder that yields any DLL of at least 4 KiB is used, and the folders after it are
    // not searched.
    for (const char* where :
         {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/wine/i386-windows", "/usr/lib32/wine/i386-windows"}) {
        if (libraries.empty()) libraries = FindFiles(where, {".dll"}, false, 4 * kKiB);
    }
    const std::vector<fs::path> packed = FindFiles("/usr/share",
                                                   {".png", ".jpg", ".jpeg", ".gif", ".gz", ".tgz", ".xz", ".bz2",
                                                    ".zip", ".jar", ".ogg", ".oga", ".mp3", ".woff", ".woff2", ".zst"},
                                                   true, 32 * kKiB);
    // The && chain writes the kinds in this order and stops at the first one that fails to write.
    return set.Synthesise(kPicture, "picture", "textures", ".tga", kPictureBytes,
                          [](Random& r, uint64_t) { return Picture(r); }) &&
           set.Synthesise(kBlockPicture, "block", "textures", ".dds", kBlockPictureBytes,
                          [](Random& r, uint64_t) { return BlockPicture(r); }) &&
           set.Synthesise(kMusic, "music", "sounds", ".wav", kMusicBytes,
                          [](Random& r, uint64_t) { return Music(r); }) &&
           set.Synthesise(kEffect, "effect", "sounds", ".wav", kEffectBytes,
                          [](Random& r, uint64_t) { return Effect(r); }) &&
           set.Synthesise(kModel, "model", "models", ".mesh", kModelBytes,
                          [](Random& r, uint64_t) { return Model(r); }) &&
           set.Synthesise(kText, "text", "scripts", ".txt", kTextBytes,
                          [&words](Random& r, uint64_t index) {
                              // index % 3 rotates through the three text forms.
                              const std::string text = Text(r, words, static_cast<unsigned>(index % 3));
                              return std::vector<uint8_t>(text.begin(), text.end());
                          }) &&
           set.Take(kLibrary, "library", "bin", libraries, kLibraryBytes) &&
           set.Take(kPacked, "packed", "packed", packed, kPackedBytes);
}

bool WriteIncompressibleSet(const fs::path& folder, uint64_t seed, unsigned count, size_t size) {
    std::error_code error;
    fs::create_directories(folder, error);
    for (unsigned i = 0; i < count; ++i) {
        // Kind 99 gives the noise files streams apart from the game-like set's kinds.
        Random random(seed, 99, i);
        std::vector<uint8_t> bytes(size);
        for (size_t k = 0; k + 8 <= size; k += 8) {
            const uint64_t word = random.Next();
            std::memcpy(&bytes[k], &word, 8);
        }
        char name[32];
        std::snprintf(name, sizeof name, "noise%02u.bin", i);
        if (!testkit::WriteBytes((folder / name).string(), bytes)) return false;
    }
    return true;
}

}  // namespace kesh::bench
