/*
 * Table-driven checks of the library-list rules: which names count as the core library, the EXE
 * entry, Tesk, a model converter or a known plug-in with a fixed offset, when a listed DirectX9
 * plug-in counts, and how CheckLibraryList judges the order of entries. Each case builds a List,
 * and its View hands the functions a non-owning LibraryList over the List's own slot and name
 * vectors. Name matching is case-insensitive but otherwise exact. A slot above 255 counts as never
 * loaded, both for plug-ins and for the core library.
 */
#include "image/link_library_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kesh::image;

// Parallel vectors: slots[i] and names[i] describe one list entry, so both must have the same
// length.
struct List {
    std::vector<uint32_t> slots;
    std::vector<const char*> names;
    // The view points into this List's vectors, so it is only valid while the List lives
    // unchanged; the count comes from slots alone.
    LibraryList View() const { return {static_cast<uint32_t>(slots.size()), slots.data(), names.data()}; }
};

TEST(LinkLibraryList, KnownPluginOffsets) {
    struct Case {
        const char* name;
        uint32_t offset;
    };
    // KnownPluginOffset returns 0 for any name not in its table, such as the core library, a model
    // converter, EXE or the empty string. It also returns 0 for a near miss: a missing extension
    // or a trailing space gives 0, while a change of case still gives the table's offset.
    const Case cases[] = {
        {"OrvelSetupDebug.dll", 48},
        {"orvelsetupdebug.DLL", 48},
        {"OrvelVectorsDebug.dll", 128},
        {"OrvelSoundDebug.dll", 152},
        {"OrvelBasic3DDebug.dll", 100},
        {"OrvelCSGDebug.dll", 176},
        {"Tesk.dll", 180},
        {"TESK.DLL", 180},
        {"orvelcore.dll", 0},
        {"MeshMD2.dll", 0},
        {"EXE", 0},
        {"OrvelSetupDebug", 0},
        {"OrvelSetupDebug.dll ", 0},
        {"", 0},
    };
    // Streaming the name labels the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(KnownPluginOffset(c.name), c.offset) << c.name;
}

TEST(LinkLibraryList, NameClasses) {
    EXPECT_TRUE(IsCoreLibrary("OrvelCore.DLL"));
    EXPECT_FALSE(IsCoreLibrary("orvelcore.dl"));
    EXPECT_TRUE(IsExeEntry("exe"));
    EXPECT_FALSE(IsExeEntry("EXE.dll"));
    EXPECT_TRUE(IsTesk("tesk.dll"));
    // Five converter names pass in mixed case, while MeshMD4.dll and Mesh.dll fail, so the rule is
    // a fixed set of names and not a "Mesh" prefix.
    for (const char* name : {"MeshX.dll", "Mesh3DS.dll", "meshmdl.dll", "MeshMD2.dll", "MESHMD3.DLL"}) {
        EXPECT_TRUE(IsModelConverter(name)) << name;
    }
    for (const char* name : {"MeshMD4.dll", "Mesh.dll", "Tesk.dll", ""}) EXPECT_FALSE(IsModelConverter(name)) << name;
    // Two empty names compare equal, but an empty name never matches a non-empty one, in either
    // order.
    EXPECT_TRUE(SameLibraryName("", ""));
    EXPECT_FALSE(SameLibraryName("a", ""));
    EXPECT_FALSE(SameLibraryName("", "a"));
}

TEST(LinkLibraryList, DirectX9PluginOnlyInALoadedSlot) {
    struct Case {
        List list;
        bool expected;
        const char* why;
    };
    // Slot 255 still counts as loaded, while slots 256 and 300 do not, so a plug-in listed there
    // is ignored. An empty list reports false.
    const Case cases[] = {
        {{{1}, {"orvelcore.dll"}}, false, "core alone"},
        {{{1, 14}, {"orvelcore.dll", "OrvelBasic3DDebug.dll"}}, true, "listed"},
        {{{1, 255}, {"orvelcore.dll", "orvelbasic3ddebug.dll"}}, true, "slot 255, other case"},
        {{{1, 256}, {"orvelcore.dll", "OrvelBasic3DDebug.dll"}}, false, "slot 256 is never loaded"},
        {{{1, 300}, {"orvelcore.dll", "OrvelBasic3DDebug.dll"}}, false, "slot 300"},
        {{{1, 2}, {"orvelcore.dll", "OrvelBasic2DDebug.dll"}}, false, "the 2D plug-in"},
        {{{}, {}}, false, "empty list"},
    };
    for (const Case& c : cases) EXPECT_EQ(ListsDirectX9Plugin(c.list.View()), c.expected) << c.why;
}

TEST(LinkLibraryList, CoreLibraryMustComeBeforeEveryKnownPlugin) {
    struct Case {
        List list;
        ListProblem::Kind kind;
        uint32_t entry;
        const char* why;
    };
    // The entry field is the list index of the offending name and stays 0 for None. For example,
    // in {Other, Tesk, core} Tesk sits at index 1 before the core, giving KnownPluginBeforeCore
    // with entry 1. A known plug-in is reported even when no core exists at all, so that check
    // comes before NoCoreLibrary. A core in slot 256 counts as absent.
    const Case cases[] = {
        {{{2, 1, 3}, {"orvelcore.dll", "OrvelSetupDebug.dll", "Other.dll"}},
         ListProblem::None,
         0,
         "the carried image's order"},
        {{{5, 1}, {"Other.dll", "orvelcore.dll"}}, ListProblem::None, 0, "other plug-ins may come first"},
        {{{5, 1}, {"EXE", "ORVELCORE.DLL"}}, ListProblem::None, 0, "so may EXE"},
        {{{1, 2}, {"OrvelSetupDebug.dll", "orvelcore.dll"}},
         ListProblem::KnownPluginBeforeCore,
         0,
         "a known plug-in first"},
        {{{3, 4, 1}, {"Other.dll", "Tesk.dll", "orvelcore.dll"}},
         ListProblem::KnownPluginBeforeCore,
         1,
         "Tesk.dll is a known plug-in"},
        {{{300, 1}, {"OrvelSetupDebug.dll", "orvelcore.dll"}},
         ListProblem::None,
         0,
         "a known plug-in in slot 300 is never loaded"},
        {{{1, 2}, {"Other.dll", "OrvelSetupDebug.dll"}},
         ListProblem::KnownPluginBeforeCore,
         1,
         "no core at all, a known plug-in"},
        {{{1}, {"Other.dll"}}, ListProblem::NoCoreLibrary, 0, "no core library"},
        {{{256}, {"orvelcore.dll"}}, ListProblem::NoCoreLibrary, 0, "a core library in slot 256 is not loaded"},
        {{{}, {}}, ListProblem::NoCoreLibrary, 0, "empty list"},
    };
    // Kind and entry are checked separately, so a right kind with a wrong index still fails.
    for (const Case& c : cases) {
        const ListProblem problem = CheckLibraryList(c.list.View());
        EXPECT_EQ(problem.kind, c.kind) << c.why;
        EXPECT_EQ(problem.entry, c.entry) << c.why;
    }
}

}  // namespace
