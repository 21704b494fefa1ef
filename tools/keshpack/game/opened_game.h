// A game file as list, extract, verify and dump open it: the file, its pack's
// table and its program image, and how what they find in it is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/keshpack/pe/branding_reader.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/game/pack_view.h"

namespace kesh::keshpack {

struct OpenedGame {
    explicit OpenedGame(const std::string& filePath) : path(filePath), file(filePath) {}
    std::string path;  // as given, for the lines that name the file
    InputFile file;
    PackView view;  // read by OpenPack or FindImage; FindImage leaves it empty for a bare program image
};

// Reads the pack's table; false, with the "no pack" answer on err, when the
// file carries none.
bool OpenPack(OpenedGame& game, uint32_t codePage, std::ostream& err);

// The trailer, the compression and the integrity record, for list.
void PrintPackHeader(const OpenedGame& game, std::ostream& out);

// Whether the game is sealed, and what that means, for list and verify
// ("yes: ..." or "no: ...").
std::string SealWords(const PackView& view);

// The pack's warnings, then the problems; the exit code.
int PrintFindings(const OpenedGame& game, const std::vector<std::string>& problems, std::ostream& err);

// The launcher part of an appended game (the bytes before the pack): why it
// is not a launcher, or empty; and, when it is one, the icon sizes and
// version details it shows, each on a line. Nothing for a pack file without
// a trailer.
std::string LauncherPartFault(OpenedGame& game);
void PrintLauncherDetails(OpenedGame& game, std::ostream& out);
// What the launcher part shows (icon, details, manifest); false when it
// cannot be read, or there is none.
bool ReadLauncherBranding(OpenedGame& game, ShownBranding& shown);

// The code page the names were read in, and a hint when they look read in
// the wrong one.
void PrintCodePage(const OpenedGame& game, uint32_t codePage, std::ostream& out, std::ostream& err);

// verify and dump read a file whose name ends in ".dat" as a bare program image.
bool IsBareImage(const std::string& path);

// Reads the entries that pick chooses, whole and one at a time, and hands
// each to use; an entry too large to check is handed over empty.
void ReadChosenEntries(OpenedGame& game, const std::function<bool(size_t)>& pick,
                       const std::function<void(size_t, const std::vector<uint8_t>&, bool whole)>& use);

// The program image, from the pack (whose table it reads) or the bare file;
// false (with a problem) when absent. problems start with the pack's own.
bool FindImage(OpenedGame& game, uint32_t codePage, std::vector<uint8_t>& image, std::vector<std::string>& problems);

}  // namespace kesh::keshpack
