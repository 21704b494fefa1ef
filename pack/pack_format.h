// The pack's byte formats as the launcher reads them, defined once for the
// launcher, the pack tool and the tests: entries, terminator, the 16-byte
// trailer of an appended pack, and the rules for entry names. The entries are
// read by one walk, pack/entry_stream.h; writing packs lives in
// pack/tool/pack_writer.h, so that the launcher never carries a compressor.
// Portable: takes bytes, returns values.
//
// Entry:   u32 name length n (0 = terminator), n name bytes, u32 data length d, d data bytes.
// Trailer: u32 core value, u32 magic 12345678, u32 mode, u32 pack offset (last 16 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kesh::pack {

inline constexpr uint32_t kMagic = 12345678;
inline constexpr size_t kTrailerSize = 16;
inline constexpr size_t kTerminatorSize = 4;
inline constexpr size_t kNameCapacity = 256;  // names are at most 255 bytes
inline constexpr uint32_t kModeRun = 0;
inline constexpr uint32_t kModeMediaExport = 1;
// The entry that holds the program image; extraction writes it into the
// work folder, where the launcher loads it.
inline constexpr const char kImageEntryName[] = "_virtual.dat";
inline constexpr const char kCompressorName[] = "compress.dll";
inline constexpr const char kCompressorExport[] = "decompress_block";
inline constexpr const char kMediaPrefix[] = "media\\";  // 6 characters, compared without case

struct Trailer {
    uint32_t coreValue = 0;
    uint32_t magic = 0;
    uint32_t mode = 0;
    uint32_t packOffset = 0;
};

enum class Result {
    Ok,
    NotAPack,  // no trailer magic, or too short to hold a trailer
    Damaged,   // a count or offset that the bytes cannot hold
};

// Reads the trailer from the last 16 bytes. NotAPack without the magic;
// Damaged when the pack offset lies past the start of the trailer.
Result ReadTrailer(const uint8_t* data, size_t size, Trailer& trailer);

// The same from the last 16 bytes alone (tail) of a file of fileSize bytes,
// for a reader that never holds the whole file.
Result ReadTrailerOfTail(const uint8_t* tail, uint64_t fileSize, Trailer& trailer);

enum class WalkEnd {
    Terminator,  // a name length of 0
    EndOfRange,  // 4 bytes or fewer left
    Damaged,     // a name of 256 bytes or more, or a name or data running past the end
};

// The name as a zero-terminated buffer holds it: the bytes before the first
// zero byte. The launcher's entry names are C strings, so this is the name
// that decides where a file goes.
std::string NameUpToZero(const uint8_t* name, size_t length);

// ASCII A-Z to a-z; every other byte (128 and above included) unchanged.
std::string LowerCaseName(const uint8_t* name, size_t length);
bool NameEqualsNoCase(const std::string& name, const char* other);
bool IsMediaName(const std::string& name);

// False for a name that would leave the folder it is written into: a ".."
// component, a drive or any colon, a leading "\" or "/", or an empty name.
// Components of dots and spaces only (". .", "...") count as ".." since
// Windows drops their trailing dots and spaces; a zero byte is refused too.
bool StaysInFolder(const std::string& name);

// A name that may be written, deleted or exported as a file: it stays in its
// folder and no component of it is a device (IsDeviceName), which opening
// would reach instead of a file.
bool IsSafeEntryName(const std::string& name);

// True when a component of the name is a Windows device (con, prn, aux, nul,
// conin$, conout$, com1 to com9, lpt1 to lpt9, and com and lpt with a
// superscript 1, 2 or 3), with or without an extension and in any
// folder: opening such a path reaches the device instead of a file. Windows
// drops trailing spaces before the extension, so "nul .txt" counts too.
bool IsDeviceName(const std::string& name);

// A media entry that the media export may write, and strips from the copy
// once written: a media name that is safe and leaves a safe, non-empty name
// below "media\". Other media entries stay in the copy, so their data is
// never lost.
bool IsExportableMediaName(const std::string& name);

}  // namespace kesh::pack
