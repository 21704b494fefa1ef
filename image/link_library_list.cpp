/*
 * Answers the link's questions about library names by comparing them, ignoring ASCII case, against
 * fixed tables: the core library, the EXE entry, the one known plug-in the launcher also
 * constructs, the optional model converters, and the known plug-ins with their record offsets.
 * CheckLibraryList and ListsDirectX9Plugin walk a list view and skip every entry whose slot id
 * exceeds kLastSlotId, the same entries the loader skips. LinkedLibraries supplies the one-entry
 * default for an empty list.
 */
#include "image/link_library_list.h"

#include "common/ascii_case.h"
#include "image/core_interface.h"

namespace kesh::image {
namespace {

struct KnownPlugin {
    const char* name;
    uint32_t offset;
};

// A name takes the offset of its first matching row. No row may use 0, because KnownPluginOffset
// returns 0 for an unknown name, and WireLibrary then marks that library for construction instead
// of writing its handle into the record.
constexpr KnownPlugin kKnownPlugins[] = {
    {"OrvelSetupDebug.dll", 48},
    {"OrvelTextDebug.dll", 52},
    {"OrvelBasic2DDebug.dll", 56},
    {"OrvelSpritesDebug.dll", 60},
    {"OrvelImageDebug.dll", 64},
    {"OrvelInputDebug.dll", 68},
    {"OrvelSystemDebug.dll", 72},
    {"OrvelFileDebug.dll", 76},
    {"OrvelFTPDebug.dll", 80},
    {"OrvelMemblocksDebug.dll", 84},
    {"OrvelBitmapDebug.dll", 88},
    {"OrvelAnimationDebug.dll", 92},
    {"OrvelMultiplayerDebug.dll", 96},
    {"OrvelBasic3DDebug.dll", 100},
    {"OrvelCameraDebug.dll", 104},
    {"OrvelMatrixDebug.dll", 108},
    {"OrvelLightDebug.dll", 112},
    {"OrvelWorld3DDebug.dll", 116},
    {"OrvelParticlesDebug.dll", 120},
    {"OrvelPrimObjectDebug.dll", 124},
    {"OrvelVectorsDebug.dll", 128},
    {"OrvelSoundDebug.dll", 152},
    {"OrvelMusicDebug.dll", 156},
    {"OrvelLODTerrainDebug.dll", 160},
    {"OrvelQ2BSPDebug.dll", 164},
    {"OrvelOwnBSPDebug.dll", 168},
    {"OrvelBSPCompilerDebug.dll", 172},
    {"OrvelCSGDebug.dll", 176},
    {"Tesk.dll", kesh::glob::kTeskHandle},
};

// Only these names may be missing: LoadLibraries skips them without an error, and their slots keep
// a null handle.
constexpr const char* kModelConverters[] = {"MeshX.dll", "Mesh3DS.dll", "MeshMDL.dll", "MeshMD2.dll", "MeshMD3.dll"};
constexpr char kDirectX9Plugin[] = "OrvelBasic3DDebug.dll";

}  // namespace

bool SameLibraryName(const char* a, const char* b) { return EqualsIgnoringAsciiCase(a, b); }

// A non-empty list comes back unchanged. Only an empty one gets the core library in
// kImplicitCoreSlot, which AddImplicitCore turns into the image's single entry.
std::vector<Library> LinkedLibraries(const std::vector<Library>& listed) {
    if (!listed.empty()) return listed;
    Library core;
    core.slot = kImplicitCoreSlot;
    core.name = kesh::kCoreLibraryName;
    return {core};
}

bool IsCoreLibrary(const char* name) { return SameLibraryName(name, kesh::kCoreLibraryName); }
bool IsExeEntry(const char* name) { return SameLibraryName(name, "EXE"); }
bool IsTesk(const char* name) { return SameLibraryName(name, "Tesk.dll"); }

bool IsModelConverter(const char* name) {
    for (const char* converter : kModelConverters) {
        if (SameLibraryName(name, converter)) return true;
    }
    return false;
}

uint32_t KnownPluginOffset(const char* name) {
    for (const KnownPlugin& plugin : kKnownPlugins) {
        if (SameLibraryName(name, plugin.name)) return plugin.offset;
    }
    return 0;
}

bool ListsDirectX9Plugin(const LibraryList& list) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.slots[i] <= kLastSlotId && SameLibraryName(list.names[i], kDirectX9Plugin)) return true;
    }
    return false;
}

// Only the first loaded entry that is the core library or a known plug-in decides. For example,
// unknown libraries at entries 0 and 1 with the core library at 2 pass, while a known plug-in at 0
// and the core library at 1 fail with entry 0. A core library listed only in slots past
// kLastSlotId counts as not listed.
ListProblem CheckLibraryList(const LibraryList& list) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.slots[i] > kLastSlotId) continue;
        if (IsCoreLibrary(list.names[i])) return {};
        if (KnownPluginOffset(list.names[i]) != 0) return {ListProblem::KnownPluginBeforeCore, i};
    }
    return {ListProblem::NoCoreLibrary, 0};
}

}  // namespace kesh::image
