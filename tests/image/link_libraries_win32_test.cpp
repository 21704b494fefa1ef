// Linking, first half, against the real stand-in DLLs in scratch folders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "directx/directx_gate_win32.h"
#include "image/core_interface.h"
#include "image/link_state_win32.h"
#include "launcher/host_window_win32.h"
#include "common/unique_any_win32.h"
#include "testkit/folder_tree.h"
#include "testkit/standins/standin_names.h"
#include "tests/image/link_bench_win32.h"

namespace {

using namespace kesh;
using namespace kesh::test;
using testkit::CurrentFolder;
using testkit::ProgramBuilder;

ProgramBuilder Program(std::initializer_list<std::pair<uint32_t, const char*>> libraries) {
    // Every case reads these display values and this title back from the InitDisplay log line.
    ProgramBuilder program;
    program.Display(3, 800, 600, 16).Title("Bench Title");
    for (const auto& [slot, name] : libraries) program.AddLibrary(slot, name);
    return program;
}

TEST(LinkLibraries, EmptyListLinksTheCoreAloneInSlotOne) {
    LinkBench bench("empty_list");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    // No library is listed at all, yet the link puts the core into slot 1, as the checks below
    // show.
    ProgramBuilder program = Program({});
    // Three pattern bytes, which must reach the core as size=3 bytes=ABCDEF.
    program.SetStructurePatterns({0xAB, 0xCD, 0xEF});
    ASSERT_TRUE(bench.Load(program));
    ASSERT_TRUE(bench.Link("run -fast"));
    EXPECT_EQ(bench.Error(), "");

    CEXEBlock& b = *bench.block;
    ASSERT_EQ(b.m_dwLibraryCount, 1u);
    EXPECT_EQ(b.m_pLibrarySlots[0], 1u);
    EXPECT_STREQ(b.m_pLibraryNames[0], "orvelcore.dll");
    EXPECT_EQ(b.m_pLibraryDone[0], 1u);
    ASSERT_NE(g_hPluginHandles[1], nullptr);
    EXPECT_TRUE(SamePath(ModulePath(g_hPluginHandles[1]), bench.work + "\\orvelcore.dll"));
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (slot != 1) {
            EXPECT_EQ(g_hPluginHandles[slot], nullptr) << slot;
        }
        EXPECT_EQ(g_bConstructFlags[slot], 0) << slot;
    }
    // The gate is called once, with suppress 1, because no 3D plug-in is listed.
    EXPECT_EQ(g_gateCalls, std::vector<int>{1});
    EXPECT_TRUE(SamePath(CurrentFolder(), bench.start)) << "the start folder is current again";

    // The wiring calls, in order, with the addresses the launcher owns.
    const std::vector<std::string> log = bench.Log();
    // Each step is searched from the top of the log, and ASSERT_GT ends the test at the first step
    // found out of order.
    const char* order[] = {"orvelcore.dll load",
                           "orvelcore.dll GetGlobPtr",
                           "orvelcore.dll PassCmdLineHandlerPtr",
                           "orvelcore.dll PassErrorHandlerPtr",
                           "orvelcore.dll PassEscapePtr",
                           "orvelcore.dll PassBreakOutPtr",
                           "orvelcore.dll PassStructurePatterns",
                           "orvelcore.dll PassDLLs",
                           "orvelcore.dll InitDisplay",
                           "orvelcore.dll CreateVariableSpace"};
    int previous = -1;
    for (const char* step : order) {
        const int at = FindLine(log, step);
        ASSERT_GT(at, previous) << step;
        previous = at;
    }
    EXPECT_EQ(Value(log[FindLine(log, "orvelcore.dll PassCmdLineHandlerPtr")], "text"), "run -fast");
    // The error handler's address is the block's own m_dwRuntimeErrorDWORD.
    EXPECT_EQ(Value(log[FindLine(log, "orvelcore.dll PassErrorHandlerPtr")], "address"), Hex(&b.m_dwRuntimeErrorDWORD));
    EXPECT_EQ(Value(log[FindLine(log, "orvelcore.dll PassEscapePtr")], "address"), Hex(&g_dwEscapeCell));
    EXPECT_EQ(Value(log[FindLine(log, "orvelcore.dll PassBreakOutPtr")], "address"), Hex(&g_dwBreakOutCell));
    const std::string& patterns = log[FindLine(log, "orvelcore.dll PassStructurePatterns")];
    EXPECT_EQ(Value(patterns, "size"), "3");
    EXPECT_EQ(Value(patterns, "bytes"), "ABCDEF");

    // The record basics are in place before the core library is wired.
    const std::string& dlls = log[FindLine(log, "orvelcore.dll PassDLLs")];
    EXPECT_EQ(Value(dlls, "workfolder"), bench.work);
    EXPECT_EQ(Value(dlls, "corevalue"), "4711");
    EXPECT_EQ(Value(dlls, "exepath"), bench.exePath);
    // No known plug-in is listed, so the list is empty.
    EXPECT_EQ(Value(dlls, "known"), "[]");

    const std::string& display = log[FindLine(log, "orvelcore.dll InitDisplay")];
    EXPECT_EQ(Value(display, "mode"), "3");
    EXPECT_EQ(Value(display, "width"), "800");
    EXPECT_EQ(Value(display, "height"), "600");
    EXPECT_EQ(Value(display, "depth"), "16");
    EXPECT_EQ(Value(display, "instance"), Hex(GetModuleHandleA(nullptr)));
    EXPECT_EQ(Value(display, "title"), "Bench Title");
    EXPECT_EQ(Value(display, "dxtext"), "9.0c");
    // 1280 bytes: 256 four-byte handles and then 256 flag bytes.
    EXPECT_EQ(Value(display, "tablesize"), "1280");
    // Only slot 1 appears, the one slot with a module.
    EXPECT_EQ(Value(display, "table"), "[1:" + Hex(g_hPluginHandles[1]) + "]");
    EXPECT_EQ(Value(display, "flags"), "[]");
    EXPECT_EQ(Value(display, "hostvalue"), "0");

    ASSERT_NE(g_pGlobStruct, nullptr);
    EXPECT_EQ(GlobField(glob::kCodeBlock), 0u) << "no code: the code block's start is null";
    EXPECT_EQ(GlobField(glob::kExePathText), reinterpret_cast<DWORD>(b.m_pExePath));
    EXPECT_EQ(GlobField(glob::kDirectXVersionText), reinterpret_cast<DWORD>(g_szDirectXVersionText));
    EXPECT_TRUE(g_bLinked);
}

TEST(LinkLibraries, DirectXGateIsStrictOnlyWhenThe3DPluginIsListed) {
    struct Case {
        uint32_t slot;  // of OrvelBasic3DDebug.dll; 0 = not listed
        bool gateAnswer;
        int suppress;
        bool linked;
        const char* why;
    };
    const Case cases[] = {
        {0, true, 1, true, "not listed: a too-old DirectX never refuses"},
        {14, true, 0, true, "listed: a too-old DirectX refuses"},
        {300, true, 1, true, "listed in slot 300: never loaded, so not required"},
        {14, false, 0, false, "the gate refuses: nothing is loaded"},
    };
    for (const Case& c : cases) {
        LinkBench bench("gate_" + std::to_string(c.slot) + (c.gateAnswer ? "_pass" : "_refuse"));
        // Set after the bench is made, because the bench's constructor resets the answer to true.
        g_gateAnswer = c.gateAnswer;
        bench.Put(bench.work, "orvelcore.dll", "standin_core");
        bench.Put(bench.work, "OrvelBasic3DDebug.dll");
        ProgramBuilder program = Program({{1, "orvelcore.dll"}});
        // Slot 14 is loaded and makes the gate strict, with suppress 0. Slot 300 is never loaded,
        // so the gate keeps suppress 1.
        if (c.slot != 0) program.AddLibrary(c.slot, "OrvelBasic3DDebug.dll");
        ASSERT_TRUE(bench.Load(program));
        EXPECT_EQ(bench.Link(), c.linked) << c.why;
        EXPECT_EQ(g_gateCalls, std::vector<int>{c.suppress}) << c.why;
        if (!c.gateAnswer) {
            // On refusal nothing is loaded, no record exists and the link leaves no error text.
            EXPECT_EQ(bench.errorText, nullptr) << "the gate shows its own message";
            EXPECT_TRUE(bench.Log().empty()) << "no library was loaded";
            EXPECT_EQ(g_pGlobStruct, nullptr);
            EXPECT_FALSE(g_bLinked);
            EXPECT_TRUE(SamePath(CurrentFolder(), bench.start));
        } else if (c.slot == 14) {
            EXPECT_EQ(GlobField(100), reinterpret_cast<DWORD>(g_hPluginHandles[14])) << "its handle at offset 100";
        }
    }
}

TEST(LinkLibraries, SearchOrderAndLoadingByFullPath) {
    LinkBench bench("search_order");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    bench.Put(bench.start, "InBoth.dll");
    bench.Put(bench.work, "InBoth.dll");
    bench.Put(bench.work, "InWork.dll");
    // Each name lies in two folders. The one found must be the earlier in the order start, work,
    // plugins-user, plugins-licensed.
    bench.Put(bench.pluginsUser, "InWork.dll");
    bench.Put(bench.pluginsUser, "InUser.dll");
    bench.Put(bench.pluginsLicensed, "InUser.dll");
    bench.Put(bench.pluginsLicensed, "InLicensed.dll");
    // A module of the same name is already loaded from elsewhere: a search by
    // name alone would hand it back instead of the file that was found.
    const std::string elsewhere = bench.root + "\\elsewhere";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    bench.Put(elsewhere, "Same.dll");
    bench.Put(bench.work, "Same.dll");
    // UniqueModule frees this module when the test ends. Slot 6 must still get the work folder's
    // copy, so the library is loaded by the full path found, not by name.
    const UniqueModule preloaded(LoadLibraryA((elsewhere + "\\Same.dll").c_str()));
    ASSERT_NE(preloaded.get(), nullptr);

    ASSERT_TRUE(bench.Load(Program({{1, "orvelcore.dll"},
                                    {2, "InBoth.dll"},
                                    {3, "InWork.dll"},
                                    {4, "InUser.dll"},
                                    {5, "InLicensed.dll"},
                                    {6, "Same.dll"}})));
    EXPECT_TRUE(bench.Link()) << bench.Error();
    struct Expected {
        int slot;
        std::string path;
    };
    const Expected expected[] = {{2, bench.start + "\\InBoth.dll"},
                                 {3, bench.work + "\\InWork.dll"},
                                 {4, bench.pluginsUser + "\\InUser.dll"},
                                 {5, bench.pluginsLicensed + "\\InLicensed.dll"},
                                 {6, bench.work + "\\Same.dll"}};
    for (const Expected& e : expected) {
        ASSERT_NE(g_hPluginHandles[e.slot], nullptr) << e.path;
        EXPECT_TRUE(SamePath(ModulePath(g_hPluginHandles[e.slot]), e.path))
            << "slot " << e.slot << " came from " << ModulePath(g_hPluginHandles[e.slot]);
    }
    EXPECT_NE(g_hPluginHandles[6], preloaded.get());
}

TEST(LinkLibraries, MissingAndBrokenLibraries) {
    struct Case {
        const char* name;
        const char* folder;  // where a non-DLL file of that name lies; "" = nowhere
        bool linked;
        const char* message;
    };
    // MeshMD2.dll and meshx.DLL may be missing without stopping the link; the second shows that
    // the match ignores case. Other.dll is refused with the last folder tried, and a text file
    // under a library's name is refused where it was found.
    const Case cases[] = {
        {"MeshMD2.dll", "", true, ""},
        {"meshx.DLL", "", true, ""},
        {"Other.dll", "", false, "Could not find a DLL (..\\plugins-licensed\\Other.dll)"},
        {"Broken.dll", "work", false, "Failed to load DLL (5: Broken.dll)"},
        {"Broken.dll", "user", false, "Failed to load DLL (5: ..\\plugins-user\\Broken.dll)"},
        {"Broken.dll", "start", false, "Failed to load DLL (5: Broken.dll)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        LinkBench bench("missing_" + std::to_string(index++));
        bench.Put(bench.work, "orvelcore.dll", "standin_core");
        bench.Put(bench.work, "Later.dll");
        const std::string folder = std::string(c.folder) == "work"   ? bench.work
                                   : std::string(c.folder) == "user" ? bench.pluginsUser
                                                                     : bench.start;
        // An empty folder means no file of that name is put anywhere.
        if (c.folder[0] != '\0') bench.PutText(folder, c.name, "not a library");
        // The library entries are core, then c.name, then Later.dll, so entry 2 below is
        // Later.dll.
        ASSERT_TRUE(bench.Load(Program({{1, "orvelcore.dll"}, {5, c.name}, {7, "Later.dll"}})));
        EXPECT_EQ(bench.Link(), c.linked) << c.name;
        EXPECT_EQ(bench.Error(), c.message) << c.name;
        EXPECT_EQ(g_hPluginHandles[5], nullptr) << c.name;
        EXPECT_EQ(g_bConstructFlags[5], 0) << c.name;
        const std::vector<std::string> log = bench.Log();
        if (c.linked) {
            EXPECT_NE(g_hPluginHandles[7], nullptr) << "linking went on past the converter";
            continue;
        }
        // The loop ended: what came before stays loaded, the record basics
        // are set, and nothing was wired, constructed or opened.
        EXPECT_NE(g_hPluginHandles[1], nullptr);
        EXPECT_EQ(g_hPluginHandles[7], nullptr);
        // Entry 2 is Later.dll, and the loop stopped before it.
        EXPECT_EQ(bench.block->m_pLibraryDone[2], 0u) << "the entry after the failure was never processed";
        EXPECT_EQ(GlobField(glob::kCoreValue), 4711u);
        EXPECT_STREQ(reinterpret_cast<const char*>(g_pGlobStruct + glob::kWorkFolderPath), bench.work.c_str());
        EXPECT_EQ(FindLine(log, "orvelcore.dll PassCmdLineHandlerPtr"), -1);
        EXPECT_EQ(FindLine(log, "orvelcore.dll InitDisplay"), -1);
        EXPECT_FALSE(g_bLinked);
        EXPECT_TRUE(SamePath(CurrentFolder(), bench.start));

        // Teardown after a failure in the first half, with the core loaded:
        // the core's clean-up calls only, and nothing is unloaded.
        EXPECT_FALSE(bench.block->Run(false));
        EXPECT_EQ(bench.block->FreeProgramData(), 7u);
        bench.block->UnloadLibraries();
        const std::vector<std::string> after = bench.Log();
        // Keeps only the lines written after the link.
        const std::vector<std::string> tail(after.begin() + static_cast<long>(log.size()), after.end());
        const std::vector<std::string> expectedTail{"orvelcore.dll DeleteDataSpace",
                                                    "orvelcore.dll DeleteVariableSpace (none)"};
        ASSERT_EQ(tail.size(), 3u);
        EXPECT_EQ(tail[0], "orvelcore.dll DeleteDataSpace");
        EXPECT_EQ(FindLine(tail, "orvelcore.dll DeleteVariableSpace"), 1);
        EXPECT_EQ(FindLine(tail, "orvelcore.dll CloseDisplay"), 2);
        EXPECT_NE(g_hPluginHandles[1], nullptr) << "a failed link leaves the libraries loaded";
    }
}

TEST(LinkLibraries, ExeTeskKnownPluginsAndSlot300) {
    LinkBench bench("kinds");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    bench.Put(bench.work, "Tesk.dll");
    bench.Put(bench.work, "OrvelSetupDebug.dll");
    bench.Put(bench.work, "OrvelSoundDebug.dll");
    bench.Put(bench.work, "Plain.dll");
    bench.Put(bench.work, "Never.dll");
    // The core is in slot 2 here. EXE names no file, slot 300 is never loaded, and entries with no
    // slot in order test that placement goes by slot number, not list position.
    ASSERT_TRUE(bench.Load(Program({{2, "orvelcore.dll"},
                                    {1, "OrvelSetupDebug.dll"},
                                    {7, "EXE"},
                                    {9, "Tesk.dll"},
                                    {300, "Never.dll"},
                                    {40, "OrvelSoundDebug.dll"},
                                    {12, "Plain.dll"}})));
    ASSERT_TRUE(bench.Link()) << bench.Error();
    const CEXEBlock& b = *bench.block;

    EXPECT_EQ(g_hPluginHandles[7], nullptr) << "EXE names no file";
    EXPECT_EQ(g_bConstructFlags[7], 1) << "EXE is flagged for construction";
    EXPECT_EQ(GlobField(glob::kTeskHandle), reinterpret_cast<DWORD>(g_hPluginHandles[9]));
    EXPECT_EQ(g_bConstructFlags[9], 1) << "Tesk.dll is also constructed";
    // The two known plug-ins from slots 1 and 40 go into the record at offsets 48 and 152, and
    // neither is constructed.
    EXPECT_EQ(GlobField(48), reinterpret_cast<DWORD>(g_hPluginHandles[1]));
    EXPECT_EQ(GlobField(152), reinterpret_cast<DWORD>(g_hPluginHandles[40]));
    EXPECT_EQ(g_bConstructFlags[1], 0);
    EXPECT_EQ(g_bConstructFlags[40], 0);
    EXPECT_EQ(g_bConstructFlags[2], 0) << "the core library is not constructed";
    EXPECT_EQ(g_bConstructFlags[12], 1);
    // Entry 4 is Never.dll in slot 300, the only entry left undone.
    const uint32_t expectedDone[] = {1, 1, 1, 1, 0, 1, 1};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(b.m_pLibraryDone[i], expectedDone[i]) << i;
    // The five record fields from 132 to 148 stay zero, since no other library fills them.
    for (uint32_t offset = 132; offset <= 148; offset += 4) EXPECT_EQ(GlobField(offset), 0u) << offset;

    // The table copy: 1280 bytes, the 256 handles then the 256 flags.
    EXPECT_EQ(GlobField(glob::kTableCopySize), 1280u);
    const BYTE* table = reinterpret_cast<const BYTE*>(GlobField(glob::kTableCopy));
    ASSERT_NE(table, nullptr);
    // The first 1024 bytes are the 256 four-byte handles.
    EXPECT_EQ(std::memcmp(table, g_hPluginHandles, 1024), 0);
    EXPECT_EQ(std::memcmp(table + 1024, g_bConstructFlags, 256), 0);

    const std::vector<std::string> log = bench.Log();
    EXPECT_EQ(FindLine(log, "never.dll"), -1) << "slot 300 is never loaded";
    EXPECT_EQ(FindLine(log, "orvelsetupdebug.dll Constructor"), -1);
    EXPECT_EQ(FindLine(log, "orvelsounddebug.dll Constructor"), -1);
    const int display = FindLine(log, "orvelcore.dll InitDisplay");
    // Tesk.dll is constructed after PassDLLs and Plain.dll before InitDisplay. Both receive the
    // record after InitDisplay, Tesk.dll first.
    EXPECT_GT(FindLine(log, "tesk.dll Constructor"), FindLine(log, "orvelcore.dll PassDLLs"));
    EXPECT_LT(FindLine(log, "plain.dll Constructor"), display);
    EXPECT_GT(FindLine(log, "tesk.dll ReceiveCoreDataPtr"), display);
    EXPECT_GT(FindLine(log, "plain.dll ReceiveCoreDataPtr"), FindLine(log, "tesk.dll ReceiveCoreDataPtr"));
    EXPECT_EQ(Value(log[FindLine(log, "plain.dll ReceiveCoreDataPtr")], "address"), Hex(g_pGlobStruct));
    EXPECT_EQ(FindLine(log, "orvelsetupdebug.dll ReceiveCoreDataPtr"), -1);
    const std::string known = Value(log[FindLine(log, "orvelcore.dll PassDLLs")], "known");
    // The known list is ordered by record offset: 48, 152, then Tesk.dll's at 180.
    EXPECT_EQ(known, "[48:" + Hex(g_hPluginHandles[1]) + ",152:" + Hex(g_hPluginHandles[40]) +
                         ",180:" + Hex(g_hPluginHandles[9]) + "]");
    EXPECT_EQ(Value(log[display], "flags"), "[7=1,9=1,12=1]");
}

TEST(LinkLibraries, ConstructionAndDependencies) {
    LinkBench bench("dependencies");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    bench.Put(bench.work, "A.dll");
    bench.Put(bench.work, "B.dll");
    bench.Put(bench.work, "C.dll", "standin_plugin_nodepid");
    const std::string longName(300, 'L');
    // Five names, one of each kind: a loaded library given in other case, the core, a file that
    // does not exist, one in slot 300 and a 300-character name.
    bench.SetBehaviour("A.dll", standin::kDependencies, "b.DLL|orvelcore.dll|Missing.dll|Never.dll|" + longName);
    // Six is one more than the list names, so the sixth lookup finds no name.
    bench.SetBehaviour("A.dll", standin::kDependencyCount, "6");  // one more than it can name
    bench.SetBehaviour("C.dll", standin::kDependencyCount, "2");
    ASSERT_TRUE(
        bench.Load(Program({{1, "orvelcore.dll"}, {2, "A.dll"}, {3, "B.dll"}, {4, "C.dll"}, {300, "Never.dll"}})));
    ASSERT_TRUE(bench.Link()) << bench.Error();
    const std::vector<std::string> log = bench.Log();

    // Every library is loaded before the first constructor runs.
    const int firstConstructor = FindLine(log, "a.dll Constructor");
    // Every library must be loaded before the first constructor runs.
    for (const char* library : {"orvelcore.dll load", "a.dll load", "b.dll load", "c.dll load"}) {
        EXPECT_LT(FindLine(log, library), firstConstructor) << library;
    }
    // A is constructed, then learns its dependencies, before B is constructed.
    const int count = FindLine(log, "a.dll GetNumDependencies");
    EXPECT_GT(count, firstConstructor);
    std::vector<std::string> received;
    // Each handle handed to A must come before B's constructor runs.
    for (int i = FindLine(log, "a.dll ReceiveDependenciesHinstance"); i >= 0;
         i = FindLine(log, "a.dll ReceiveDependenciesHinstance", i + 1)) {
        received.push_back(Value(log[i], "name") + "=" + Value(log[i], "module"));
        EXPECT_LT(i, FindLine(log, "b.dll Constructor"));
    }
    EXPECT_EQ(received, (std::vector<std::string>{"b.DLL=" + Hex(g_hPluginHandles[3]),
                                                  "orvelcore.dll=" + Hex(g_hPluginHandles[1])}))
        << "the name as the plug-in gave it; missing, unloaded, too long and unnamed dependencies get nothing";
    // GetDependencyID is asked once per dependency the count reports, six times.
    EXPECT_EQ(CountLines(log, "a.dll GetDependencyID"), 6);
    // C reports two dependencies but cannot name them: it gets none, and no call goes astray.
    EXPECT_GE(FindLine(log, "c.dll Constructor"), 0);
    EXPECT_EQ(Value(log[FindLine(log, "c.dll GetNumDependencies")], "result"), "2");
    EXPECT_EQ(FindLine(log, "c.dll ReceiveDependenciesHinstance"), -1);
    // The core is never constructed.
    EXPECT_EQ(FindLine(log, "orvelcore.dll Constructor"), -1);
}

TEST(LinkLibraries, ALongDependencyNameIsCutTo255Characters) {
    LinkBench bench("long_dependency");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    bench.Put(bench.work, "A.dll");
    // A single dependency name of 1000 characters.
    bench.SetBehaviour("A.dll", standin::kDependencies, std::string(1000, 'x'));
    ASSERT_TRUE(bench.Load(Program({{1, "orvelcore.dll"}, {2, "A.dll"}, {3, "EXE"}})));
    ASSERT_TRUE(bench.Link()) << bench.Error();
    const std::vector<std::string> log = bench.Log();
    // The long name is asked for once and gets no handle.
    EXPECT_EQ(CountLines(log, "a.dll GetDependencyID"), 1);
    EXPECT_EQ(FindLine(log, "a.dll ReceiveDependenciesHinstance"), -1);
}

TEST(LinkLibraries, InitDisplayFailing) {
    LinkBench bench("initdisplay_fails");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    bench.Put(bench.work, "Plain.dll");
    // InitDisplay returns 1, and the link must fail without error text.
    bench.SetBehaviour("orvelcore.dll", standin::kInitDisplayResult, "1");
    ASSERT_TRUE(bench.Load(Program({{1, "orvelcore.dll"}, {2, "Plain.dll"}})));
    EXPECT_FALSE(bench.Link());
    EXPECT_EQ(bench.errorText, nullptr);
    EXPECT_FALSE(g_bLinked);
    const std::vector<std::string> log = bench.Log();
    // Plain.dll was constructed before InitDisplay but is never given the record, and no variable
    // space is made.
    EXPECT_GE(FindLine(log, "plain.dll Constructor"), 0);
    EXPECT_EQ(FindLine(log, "plain.dll ReceiveCoreDataPtr"), -1);
    EXPECT_EQ(FindLine(log, "orvelcore.dll CreateVariableSpace"), -1);
    EXPECT_TRUE(SamePath(CurrentFolder(), bench.start));

    // Teardown: the core's clean-up calls; no destructor and no unload, as the link never got to the references.
    EXPECT_FALSE(bench.block->Run(false));
    bench.block->FreeProgramData();
    bench.block->UnloadLibraries();
    const std::vector<std::string> after = bench.Log();
    // Teardown calls no PreDestructor, Destructor or unload for Plain.dll, yet the core still gets
    // CloseDisplay.
    EXPECT_EQ(FindLine(after, "plain.dll PreDestructor"), -1);
    EXPECT_EQ(FindLine(after, "plain.dll Destructor"), -1);
    EXPECT_EQ(FindLine(after, "plain.dll unload"), -1);
    EXPECT_GE(FindLine(after, "orvelcore.dll CloseDisplay"), 0);
}

TEST(LinkLibraries, ListsTheLinkCannotServe) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, const char*>> libraries;
        const char* core;  // stand-in under the name orvelcore.dll
        bool globZero;
        const char* message;
    };
    const Case cases[] = {
        {"no_core",
         {{1, "Plain.dll"}},
         "standin_core",
         false,
         "The program does not list the core library (orvelcore.dll)"},
        {"core_in_slot_300",
         {{300, "orvelcore.dll"}, {1, "Plain.dll"}},
         "standin_core",
         false,
         "The program does not list the core library (orvelcore.dll)"},
        {"known_first",
         {{1, "OrvelSetupDebug.dll"}, {2, "orvelcore.dll"}},
         "standin_core",
         false,
         "The program lists OrvelSetupDebug.dll before the core library (orvelcore.dll)"},
        {"tesk_first",
         {{1, "Tesk.dll"}, {2, "orvelcore.dll"}},
         "standin_core",
         false,
         "The program lists Tesk.dll before the core library (orvelcore.dll)"},
        {"no_getglobptr",
         {{1, "orvelcore.dll"}, {2, "OrvelSetupDebug.dll"}},
         "standin_core_noglob",
         false,
         "The core library (orvelcore.dll) gives no shared record"},
        {"getglobptr_zero",
         {{1, "orvelcore.dll"}, {2, "OrvelSetupDebug.dll"}},
         "standin_core",
         true,
         "The core library (orvelcore.dll) gives no shared record"},
    };
    for (const Case& c : cases) {
        LinkBench bench(c.name);
        bench.Put(bench.work, "orvelcore.dll", c.core);
        for (const char* plugin : {"Plain.dll", "OrvelSetupDebug.dll", "Tesk.dll"}) bench.Put(bench.work, plugin);
        // GetGlobPtr is made to return 0 here.
        if (c.globZero) bench.SetBehaviour("orvelcore.dll", standin::kGlobPtrResult, "0");
        ProgramBuilder program = Program({});
        for (const auto& [slot, name] : c.libraries) program.AddLibrary(slot, name);
        ASSERT_TRUE(bench.Load(program));
        EXPECT_FALSE(bench.Link()) << c.name;
        EXPECT_EQ(bench.Error(), c.message) << c.name;
        EXPECT_EQ(g_pGlobStruct, nullptr) << c.name;
        EXPECT_FALSE(g_bLinked) << c.name;
        const std::vector<std::string> log = bench.Log();
        // Nothing listed after the core is loaded, and the core gets no Pass call.
        EXPECT_EQ(FindLine(log, "orvelsetupdebug.dll"), -1) << c.name << ": nothing after the core was loaded";
        EXPECT_EQ(FindLine(log, "tesk.dll"), -1) << c.name;
        EXPECT_EQ(FindLine(log, "orvelcore.dll Pass"), -1) << c.name;
        // Teardown finds no record to touch.
        bench.block->FreeProgramData();
        bench.block->UnloadLibraries();
    }
}

TEST(LinkLibraries, HostWindowValueGoesToTheRecordOrTheWindowGoes) {
    struct Case {
        int value;
        bool window;
    };
    // Any value other than zero, -5 among them, keeps the window. Zero destroys it, and with no
    // window at all the value is 0.
    for (const Case c : {Case{42, true}, Case{0, true}, Case{-5, true}, Case{0, false}}) {
        LinkBench bench("host_window_" + std::to_string(c.value) + (c.window ? "" : "_none"));
        bench.Put(bench.work, "orvelcore.dll", "standin_core");
        ASSERT_TRUE(bench.Load(Program({{1, "orvelcore.dll"}})));
        HWND window = nullptr;
        if (c.window) {
            CreateHostWindow(GetModuleHandleA(nullptr), "C:\\Games\\Bench Host.exe", 320, 200);
            window = g_hHostWindow;
            ASSERT_NE(window, nullptr);
            // The value is written only when it is not zero.
            if (c.value != 0) g_nHostWindowValue = c.value;
        }
        ASSERT_TRUE(bench.Link()) << bench.Error();
        // Log() reads the file again on each call, once for the search and once for the index.
        const std::string display = bench.Log()[FindLine(bench.Log(), "orvelcore.dll InitDisplay")];
        if (c.value != 0) {
            EXPECT_EQ(Value(display, "hostvalue"), std::to_string(c.value));
            EXPECT_EQ(Value(display, "hostwindow"), Hex(window));
            EXPECT_TRUE(IsWindow(window)) << "the window stays";
            EXPECT_EQ(g_hHostWindow, window);
        } else {
            EXPECT_EQ(Value(display, "hostvalue"), "0");
            EXPECT_EQ(Value(display, "hostwindow"), Hex(nullptr));
            EXPECT_EQ(g_hHostWindow, nullptr);
            if (window != nullptr) {
                EXPECT_FALSE(IsWindow(window)) << "the window is destroyed";
            }
        }
        // Destroys any window that is left and unregisters the Bench Host class, so the next case
        // starts with neither.
        if (g_hHostWindow != nullptr) DestroyWindow(g_hHostWindow);
        g_hHostWindow = nullptr;
        UnregisterClassA("Bench Host", GetModuleHandleA(nullptr));
    }
}

}  // namespace
