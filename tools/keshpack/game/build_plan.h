// What a build will write, settled before anything is written: the options,
// every file of the pack with its stored name and size, and each reason to
// refuse or to warn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/system/code_page.h"
#include "tools/keshpack/game/media_folder.h"

namespace kesh::keshpack {

struct BuildOptions {
    std::string launcher;  // empty for an external pack written alone
    std::string image;
    std::string output;  // the game, or the external pack file
    // --external with an output named GAME.exe: the launcher is written
    // there and the pack (output) beside it as GAME.pck, where it looks.
    std::string launcherCopy;
    std::string compress;              // the decompressor library, empty when not compressed
    int level = 9;                     // 1 (fastest) to 9 (smallest), for a compressed pack
    std::vector<std::string> media;    // folders, whose files go in as media\...
    std::vector<std::string> exclude;  // --exclude patterns for the media files
    bool external = false;
    bool checksum = true;  // the integrity record
    bool sealed = false;   // the seal before the record: the game runs only what it carries
    bool quiet = false;    // errors only: no warnings, progress or summary
    bool verbose = false;  // each entry listed as it is written
    uint32_t mode = pack::kModeRun;
    uint32_t coreValue = 0;
    uint32_t codePage = kDefaultCodePage;
    std::vector<std::string> files;  // FILE or NAME=FILE
    Branding branding;
    bool asInvoker = false;          // the game gets a manifest that asks for no elevation
    std::vector<std::string> notes;  // warnings about the command line itself
};

// One file of the pack: its name as typed (UTF-8, "\" between folders), as
// stored (code page bytes), where it is read from and its size.
struct BuildInput {
    std::string name;
    std::string stored;
    std::string path;
    uint64_t size = 0;
};

struct BuildPlan {
    std::vector<BuildInput> inputs;
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
    std::vector<LeftOutFiles> leftOut;  // media files each rule kept out of the pack
};

// libdeflate's level (1 to 12) for --level 1 to 9. 1 to 7 are libdeflate's
// own; 8 is its 9, and 9, the default, its 10, the first of its slow levels
// that search for the smallest form: on game-like files 2.6 % smaller than
// its 9 and than the zlib stream keshpack made before at its level 9, in
// about that stream's time. Its 11 and 12 save another 0.1 % for a third
// more time, and are left out.
int BlockLevel(int level);

// args[0] is "build". A wrong command line throws UsageError, a wrong
// --detail or --icon BrandingError.
BuildOptions ParseBuildOptions(const std::vector<std::string>& args);

// Writes nothing. Each reason to refuse or to warn is kept in the plan; a
// pack that cannot be made as asked (an entry name out of bounds, two
// entries of one name, the output among the inputs) throws UsageError, an
// input that cannot be read FileError.
BuildPlan PlanBuild(const BuildOptions& o);

}  // namespace kesh::keshpack
