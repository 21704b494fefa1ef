// The names that linking treats specially, and the checks on the image's
// library list that it makes before loading anything. Portable.
#pragma once

#include <cstdint>
#include <vector>

#include "image/exe_image_format.h"

namespace kesh::image {

// Names are compared without regard to (ASCII) letter case.
bool SameLibraryName(const char* a, const char* b);

bool IsCoreLibrary(const char* name);
bool IsExeEntry(const char* name);
// "Tesk.dll": a known plug-in that the launcher constructs too.
bool IsTesk(const char* name);
// The optional model converters, skipped without a message when missing.
bool IsModelConverter(const char* name);
// GlobStruct offset of a known plug-in's module handle (48..180), 0 for any other name.
uint32_t KnownPluginOffset(const char* name);

// A program that lists no library links against the core library alone, in this slot.
inline constexpr uint32_t kImplicitCoreSlot = 1;

// The libraries a program links against: its own list, or, when that is
// empty, the core library alone in kImplicitCoreSlot.
std::vector<Library> LinkedLibraries(const std::vector<Library>& listed);

// A list view: count entries of slot ids and names.
struct LibraryList {
    uint32_t count = 0;
    const uint32_t* slots = nullptr;
    const char* const* names = nullptr;
};

// Whether the 3D plug-in is listed in a slot that is loaded, so that a
// too-old DirectX refuses the run.
bool ListsDirectX9Plugin(const LibraryList& list);

// What makes a list unusable: every known plug-in's handle and everything
// after loading go into the core library's record, so the core library must
// be listed (in a slot that is loaded) before any known plug-in.
struct ListProblem {
    enum Kind { None, NoCoreLibrary, KnownPluginBeforeCore } kind = None;
    uint32_t entry = 0;  // KnownPluginBeforeCore: the plug-in's entry
};
ListProblem CheckLibraryList(const LibraryList& list);

}  // namespace kesh::image
