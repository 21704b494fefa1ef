// Linking, second half, the run and the teardown, against the real stand-in
// DLLs: programs built by the program builder, linked and entered in this
// process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "image/core_interface.h"
#include "image/exe_image_format.h"
#include "image/link_state_win32.h"
#include "testkit/standins/standin_names.h"
#include "tests/image/counting_program.h"
#include "tests/image/link_bench_win32.h"

namespace {

using namespace kesh;
using namespace kesh::test;
using image::ExeImage;
using testkit::Label;
using testkit::ProgramBuilder;

// The result is compared with 32-bit words patched into the code, so this only matches where
// pointers fit a DWORD.
DWORD Address(const void* pointer) { return reinterpret_cast<DWORD>(pointer); }

// This reads the module handle that linking stored for the slot, so it only gives a real address
// when called after Link.
DWORD Export(int slot, const char* name) {
    return Address(reinterpret_cast<void*>(GetProcAddress(g_hPluginHandles[slot], name)));
}

// The lines logged from index from on.
std::vector<std::string> Since(const std::vector<std::string>& log, size_t from) {
    // The from value must not exceed log.size(); callers take it from an earlier Log().size(), so
    // only lines logged since then are returned.
    return std::vector<std::string>(log.begin() + static_cast<long>(from), log.end());
}

// The expected log shows that the counting program opens with a print at statement 11 and an add
// at statement 12, then reads a value from Plain.dll. Statement 15 jumps over a print, and
// statement 16 sets error 9, which stops the program before statement 17's print.
TEST(LinkReferences, ACompiledProgramRuns) {
    LinkBench bench("program");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    bench.Put(bench.work, "Plain.dll");
    ProgramBuilder p;
    p.Display(1, 640, 480, 32).Title("Program");
    p.AddLibrary(1, "orvelcore.dll");
    p.AddLibrary(2, "Plain.dll");
    const CountingProgram ids = BeginCountingProgram(p, 2);
    p.Statement(15);
    // The label is bound only after the print, so the jump lands on statement 16 and the print is
    // never logged.
    const Label forward = p.Code().NewLabel();
    p.Code().Jump(forward);
    p.Code().PushString(ids.skipped);
    p.CallAndCheck(ids.print, 1);
    p.Code().Bind(forward);
    p.Statement(16);
    p.Code().PushConstant(9);
    p.CallAndCheck(ids.setError, 1);
    p.Statement(17);
    p.Code().PushString(ids.skipped);
    p.CallAndCheck(ids.print, 1);

    // Load must succeed before Link, and Link before Run; Error() holds the link message on
    // failure.
    ASSERT_TRUE(bench.Load(p));
    ASSERT_TRUE(bench.Link()) << bench.Error();
    CEXEBlock& b = *bench.block;
    // Linking publishes the loaded code's address in the shared glob structure.
    EXPECT_EQ(GlobField(glob::kCodeBlock), Address(b.m_pCode));
    // The log size is taken just before the run, so the comparison sees only the run's own lines.
    const size_t before = bench.Log().size();
    EXPECT_TRUE(b.Run(true));

    const std::vector<std::string> run = Since(bench.Log(), before);
    const std::vector<std::string> expected{
        "orvelcore.dll StandInPrint text='hello' line=11",
        "orvelcore.dll StandInAdd a=5 b=37 line=12",
        "plain.dll StandInValue",
        "orvelcore.dll StandInSetError number=9 line=16",
    };
    EXPECT_EQ(run, expected) << "each step in order; both jumps skip their print; the error ends the program";
    EXPECT_EQ(b.m_dwRuntimeErrorDWORD, 9u);
    EXPECT_EQ(b.m_dwRuntimeErrorLineDWORD, 16u);
    // 42 is the add's 5 + 37, stored by the program at the total variable.
    EXPECT_EQ(LoadU32(b.m_pVariableSpace + ids.total), 42u);
    EXPECT_EQ(LoadU32(b.m_pVariableSpace + ids.fromPlugin), standin::kPluginValue);
}

// Each field is a 32-bit word of a reference type and a value, written into the code; after
// linking, the word must hold the resolved value. Type 1 names a function, resolved only for a
// real module: every EXE-slot name and slot 300 give 0. Type 2 gives a string's address. Type 3
// values 4, 8, 12 and 16 select runtime cells, while 0 and variable+4 are offsets into the
// variable space. Type 4 keeps its value. Type 6 gives a data record's address. Type 5 is a
// relative jump, and types 0 and 7 give 0.
TEST(LinkReferences, EveryReferenceTypeResolves) {
    LinkBench bench("every_type");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    ProgramBuilder p;
    p.AddLibrary(1, "orvelcore.dll");
    p.AddLibrary(5, "EXE");
    const uint32_t print = p.AddFunction(1, standin::kPrintExport);
    const uint32_t hookR = p.AddFunction(5, "DHookR");
    const uint32_t hookS = p.AddFunction(5, "DHookS");
    const uint32_t other = p.AddFunction(5, "Foo");
    const uint32_t high = p.AddFunction(300, standin::kPrintExport);
    const uint32_t zero = p.AddString("zero");
    const uint32_t one = p.AddString("one");
    const uint32_t alpha = p.AddDataStatement(2, 0xFFFFFFFF, "alpha");
    const uint32_t beta = p.AddDataStatement(1, 77, "beta");
    const uint32_t variable = p.AddVariable(8);
    p.Code().Return();  // the fields below are never run

    // The lambdas below capture this reference but run only after Link, so they read the linked
    // block's pointers.
    CEXEBlock& b = *bench.block;
    struct Field {
        uint32_t type, value;
        std::function<DWORD()> expected;
        const char* why;
        // Filled in by the loop below with the code offset that Field returns for the emitted
        // word.
        size_t offset = 0;
    };
    std::vector<Field> fields = {
        {1, print, [] { return Export(1, standin::kPrintExport); }, "an export of the core library"},
        {1, hookR, [] { return 0ul; }, "DHookR in the EXE slot"},
        {1, hookS, [] { return 0ul; }, "DHookS in the EXE slot"},
        {1, other, [] { return 0ul; }, "another name in the EXE slot: unresolved, written as 0"},
        {1, high, [] { return 0ul; }, "slot 300 has no module: unresolved, written as 0"},
        {2, zero, [&] { return Address(b.m_pStrings[0]); }, "first string"},
        {2, one, [&] { return Address(b.m_pStrings[1]); }, "second string"},
        {3, 4, [&] { return Address(&b.m_dwRuntimeErrorDWORD); }, "runtime error cell"},
        {3, 8, [] { return Address(&g_dwEscapeCell); }, "escape cell"},
        {3, 12, [] { return Address(&g_dwBreakOutCell); }, "break-out cell"},
        {3, 16, [&] { return Address(&b.m_dwRuntimeErrorLineDWORD); }, "error line cell"},
        {3, 0, [&] { return Address(b.m_pVariableSpace); }, "variable space start"},
        {3, variable + 4, [&] { return Address(b.m_pVariableSpace + variable + 4); }, "a variable"},
        {4, 0x12345678, [] { return 0x12345678ul; }, "a constant"},
        {6, alpha, [&] { return Address(b.m_pDataSpace); }, "first data record"},
        {6, beta, [&] { return Address(b.m_pDataSpace + 10); }, "second data record"},
        {0, 55, [] { return 0ul; }, "type 0: unresolved, written as 0"},
        {7, 55, [] { return 0ul; }, "type 7: unresolved, written as 0"},
        {5, 3786, nullptr, "a jump target"},
    };
    // Fields are appended after the Return, and only their offsets are known here; their values
    // are resolved by Link.
    for (Field& f : fields) f.offset = p.Code().Field(f.type, f.value);
    ASSERT_TRUE(bench.Load(p));
    ASSERT_TRUE(bench.Link()) << bench.Error();

    for (const Field& f : fields) {
        // A jump is relative to the end of its 4-byte field. For example, a field at offset 100
        // must hold 3786 - 100 - 4 = 3682.
        const DWORD expected = f.expected ? f.expected() : 3786 - f.offset - 4;
        EXPECT_EQ(LoadU32(b.m_pCode + f.offset), expected) << f.why;
    }
    // The data space: the records with the text's address in a type-2
    // record; the image's own records keep the file's bytes.
    EXPECT_EQ(LoadU32(b.m_pDataSpace + 2), Address(b.m_pDataStrings[0]));
    // Records are 10 bytes each here: a type byte at +0 and a 32-bit value at +2. That is why beta
    // starts at 10 and two records give the size 20.
    EXPECT_EQ(LoadU32(b.m_pDataRecords + 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.m_pDataSpace[10], 1);
    EXPECT_EQ(LoadU32(b.m_pDataSpace + 12), 77u);
    const std::vector<std::string> log = bench.Log();
    // The core library is told the data space start, its size and the record list, written as
    // type:'text' or type,value.
    const std::string& passed = log[FindLine(log, "orvelcore.dll PassDataStatementPtr")];
    EXPECT_EQ(Value(passed, "start"), Hex(b.m_pDataSpace));
    EXPECT_EQ(Value(passed, "size"), "20");
    EXPECT_EQ(Value(passed, "records"), "[2:'alpha',1]");
    EXPECT_EQ(Value(log[FindLine(log, "orvelcore.dll CreateDataSpace")], "size"), "20");
    // The core library hands out dirty memory; the launcher clears the variables.
    for (uint32_t i = 0; i < b.m_dwVariableSpaceSize; ++i) ASSERT_EQ(b.m_pVariableSpace[i], 0) << i;
}

// A program without variables has a variable space size of 0, which linking raises to 1 before
// asking the core library for it. With no data statements, no data space is created or passed, and
// m_pDataSpace stays null.
TEST(LinkReferences, VariableSpaceOfZeroBecomesOneAndNoDataSpace) {
    LinkBench bench("zero_space");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    ProgramBuilder p;
    p.AddLibrary(1, "orvelcore.dll");
    p.Code().Return();
    ASSERT_TRUE(bench.Load(p));
    ASSERT_EQ(bench.block->m_dwVariableSpaceSize, 0u);
    ASSERT_TRUE(bench.Link()) << bench.Error();
    EXPECT_EQ(bench.block->m_dwVariableSpaceSize, 1u);
    EXPECT_EQ(bench.block->m_pVariableSpace[0], 0);
    const std::vector<std::string> log = bench.Log();
    EXPECT_EQ(Value(log[FindLine(log, "orvelcore.dll CreateVariableSpace")], "size"), "1");
    EXPECT_EQ(FindLine(log, "orvelcore.dll CreateDataSpace"), -1);
    EXPECT_EQ(FindLine(log, "orvelcore.dll PassDataStatementPtr"), -1);
    EXPECT_EQ(bench.block->m_pDataSpace, nullptr);
}

// The 400 fields cycle by i % 5 through a function, a string, a variable, a constant and the
// error-line cell; field 250 is replaced by the missing function. Memcmp shows that linking
// resolves every field before writing any, so one failure leaves all 400 words as loaded.
TEST(LinkReferences, AMissingExportAmongHundredsLeavesTheCodeAlone) {
    LinkBench bench("missing_export");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    bench.Put(bench.work, "Plain.dll");
    ProgramBuilder p;
    p.AddLibrary(1, "orvelcore.dll");
    p.AddLibrary(3, "Plain.dll");
    const uint32_t print = p.AddFunction(1, standin::kPrintExport);
    const uint32_t missing = p.AddFunction(3, "?NoSuch@@YAXXZ");
    const uint32_t text = p.AddString("text");
    const uint32_t variable = p.AddVariable();
    p.Code().Return();
    for (uint32_t i = 0; i < 400; ++i) {
        if (i == 250) {
            p.Code().Field(1, missing);
            continue;
        }
        const uint32_t kinds[][2] = {{1, print}, {2, text}, {3, variable}, {4, i}, {3, 16}};
        p.Code().Field(kinds[i % 5][0], kinds[i % 5][1]);
    }
    const ExeImage image = p.Build();
    ASSERT_TRUE(bench.Load(image));
    EXPECT_FALSE(bench.Link());
    // The message uses this exact text, including the "1:Plain.dll" prefix.
    EXPECT_EQ(bench.Error(), "Could not find function '?NoSuch@@YAXXZ' in 1:Plain.dll");
    CEXEBlock& b = *bench.block;
    EXPECT_EQ(std::memcmp(b.m_pCode, image.code.data(), image.code.size()), 0) << "not one word was patched";
    // Even after a failed resolution, the link is marked done, the variable space exists and the
    // code address is published, so the normal teardown calls apply.
    EXPECT_TRUE(g_bLinked);
    EXPECT_NE(b.m_pVariableSpace, nullptr);
    EXPECT_EQ(GlobField(glob::kCodeBlock), Address(b.m_pCode));

    // Teardown after a failed resolution: the spaces are released, the
    // plug-ins destructed and every library unloaded.
    const size_t before = bench.Log().size();
    // A failed link makes Run return false without entering the code.
    EXPECT_FALSE(b.Run(false));
    EXPECT_EQ(bench.Log().size(), before) << "nothing ran";
    // Program data is freed before the libraries are unloaded, and afterwards every slot's handle
    // is null.
    b.FreeProgramData();
    b.UnloadLibraries();
    const std::vector<std::string> teardown = Since(bench.Log(), before);
    EXPECT_GE(FindLine(teardown, "orvelcore.dll DeleteVariableSpace"), 0);
    EXPECT_GE(FindLine(teardown, "plain.dll Destructor"), 0);
    EXPECT_GE(FindLine(teardown, "plain.dll unload"), 0);
    EXPECT_GE(FindLine(teardown, "orvelcore.dll unload"), 0);
    for (HMODULE module : g_hPluginHandles) EXPECT_EQ(module, nullptr);
}

// The cases fix which failure wins. A missing function ends the pass at once and is named, even
// after an earlier missing string. A missing string is reported without its index, whether one or
// two are missing. A function index at or beyond the function count F (2 here) gets its own
// message, with the index printed unsigned.
TEST(LinkReferences, WhichFailureTheMessageNames) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> fields;  // type, value
        const char* message;
        const char* why;
    };
    // Functions: 0 = StandInPrint, 1 = a name the core does not export. Strings: 0 only.
    const Case cases[] = {
        {{{2, 5}, {4, 1}}, "Could not find dynamic string during referencing", "a missing string"},
        {{{2, 5}, {1, 0}, {1, 1}, {3, 16}},
         "Could not find function '?Absent@@YAXXZ' in 1:orvelcore.dll",
         "a missing string, later a missing function: the function is named"},
        {{{1, 1}, {2, 5}},
         "Could not find function '?Absent@@YAXXZ' in 1:orvelcore.dll",
         "a missing function ends the pass"},
        {{{2, 1}, {2, 7}}, "Could not find dynamic string during referencing", "two missing strings"},
        {{{1, 2}}, "Could not find function 2: the program has 2 functions", "a function index of F"},
        {{{1, 0xFFFFFFFF}}, "Could not find function 4294967295: the program has 2 functions", "far beyond F"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own bench, named by its index.
        LinkBench bench("failure_" + std::to_string(index++));
        bench.Put(bench.work, "orvelcore.dll", "standin_core");
        ProgramBuilder p;
        p.AddLibrary(1, "orvelcore.dll");
        p.AddFunction(1, standin::kPrintExport);
        p.AddFunction(1, "?Absent@@YAXXZ");
        p.AddString("only");
        p.Code().Return();
        for (const auto& [type, value] : c.fields) p.Code().Field(type, value);
        const ExeImage image = p.Build();
        ASSERT_TRUE(bench.Load(image));
        EXPECT_FALSE(bench.Link()) << c.why;
        EXPECT_EQ(bench.Error(), c.message) << c.why;
        // In every failing case the code bytes stay exactly as loaded.
        EXPECT_EQ(std::memcmp(bench.block->m_pCode, image.code.data(), image.code.size()), 0) << c.why;
        EXPECT_TRUE(g_bLinked) << c.why;
    }
}

// Libraries are added out of slot order, with slots 1, 17, 9, 4, 21 and 30. The three data
// records, type 3, 2 and 3, exist to test what teardown releases.
TEST(LinkReferences, TeardownOrderAndReleases) {
    LinkBench bench("teardown");
    bench.Put(bench.work, "orvelcore.dll", "standin_core");
    for (const char* name : {"P4.dll", "P17.dll", "P21.dll", "OrvelTextDebug.dll"}) bench.Put(bench.work, name);
    // CloseDisplay in the core library is set to return 33, which FreeProgramData must pass back.
    bench.SetBehaviour("orvelcore.dll", standin::kCloseDisplayResult, "33");
    ProgramBuilder p;
    p.AddLibrary(1, "orvelcore.dll");
    p.AddLibrary(17, "P17.dll");
    p.AddLibrary(9, "OrvelTextDebug.dll");
    p.AddLibrary(4, "P4.dll");
    p.AddLibrary(21, "P21.dll");
    p.AddLibrary(30, "EXE");
    const uint32_t array = p.AddVariable();
    const uint32_t single = p.AddVariable();
    const uint32_t other = p.AddVariable();
    p.AddAllocation(array, 1);
    p.AddAllocation(single, 0);
    p.AddAllocation(other, 7);
    p.AddDataStatement(3, 0, "");
    p.AddDataStatement(2, 0, "text");
    p.AddDataStatement(3, 0, "");
    p.Statement(1);
    p.Code().StoreConstant(array, 0x1111);
    p.Code().StoreConstant(single, 0x2222);
    p.Code().StoreConstant(other, 0x3333);
    ASSERT_TRUE(bench.Load(p));
    ASSERT_TRUE(bench.Link()) << bench.Error();
    CEXEBlock& b = *bench.block;
    ASSERT_TRUE(b.Run(true));

    size_t before = bench.Log().size();
    EXPECT_EQ(b.FreeProgramData(), 33u) << "CloseDisplay's result";
    const std::vector<std::string> freed = Since(bench.Log(), before);
    // Teardown order: two releases that the expected lines tie to the two type-3 records, then the
    // data space, then each allocation in the order added. Kind 1 goes to UnDimDD and kinds 0 and
    // 7 to DeleteSingleVariableAllocation, each with the value the program stored.
    const std::vector<std::string> expectedFreed{
        "orvelcore.dll DeleteSingleVariableAllocation value=0x00000005",
        "orvelcore.dll DeleteSingleVariableAllocation value=0x00000005",
        "orvelcore.dll DeleteDataSpace",
        "orvelcore.dll UnDimDD value=0x00001111",
        "orvelcore.dll DeleteSingleVariableAllocation value=0x00002222",
        "orvelcore.dll DeleteSingleVariableAllocation value=0x00003333",
    };
    ASSERT_GE(freed.size(), expectedFreed.size() + 2);
    EXPECT_EQ(std::vector<std::string>(freed.begin(), freed.begin() + 6), expectedFreed);
    EXPECT_EQ(freed[6].rfind("orvelcore.dll DeleteVariableSpace", 0), 0u);
    EXPECT_EQ(freed[7].rfind("orvelcore.dll CloseDisplay", 0), 0u);
    EXPECT_EQ(freed.size(), 8u);

    // The core's handle is saved before unloading so that a non-null value proves it was loaded.
    const HMODULE core = g_hPluginHandles[1];
    before = bench.Log().size();
    b.UnloadLibraries();
    const std::vector<std::string> unloaded = Since(bench.Log(), before);
    const std::string cleared = " exepath=0x00000000 code=0x00000000 tablecopy=0x00000000";
    // All PreDestructor calls come first, in descending slot order, followed by each plug-in's
    // Destructor and unload, also descending, with the core unloaded last. The expected log has no
    // PreDestructor or Destructor for OrvelTextDebug.dll and no line for the EXE slot. Each
    // Destructor sees the exe path, code and table copy already zero.
    const std::vector<std::string> expectedUnloaded{
        "p21.dll PreDestructor",
        "p17.dll PreDestructor",
        "p4.dll PreDestructor",
        "p21.dll Destructor" + cleared,
        "p21.dll unload",
        "p17.dll Destructor" + cleared,
        "p17.dll unload",
        "orveltextdebug.dll unload",
        "p4.dll Destructor" + cleared,
        "p4.dll unload",
        "orvelcore.dll unload",
    };
    EXPECT_EQ(unloaded, expectedUnloaded);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        EXPECT_EQ(g_hPluginHandles[slot], nullptr) << slot;
        EXPECT_EQ(g_bConstructFlags[slot], 0) << slot;
    }
    EXPECT_EQ(g_pGlobStruct, nullptr);
    EXPECT_EQ(GetModuleHandleA("orvelcore.dll"), nullptr);
    EXPECT_NE(core, nullptr);
    EXPECT_EQ(b.m_pCode, nullptr);
    EXPECT_EQ(b.m_dwLibraryCount, 0u);
    // The destructor calls FreeContents too, so a second call after the unload must find nothing
    // left.
    b.FreeContents();  // what the destructor does again: nothing left
    EXPECT_EQ(b.m_pTitle, nullptr);
}

// Linking still succeeds with a core library built as standin_core_noopt, and a program with no
// code leaves m_pCode null. Run then returns true without entering anything.
TEST(LinkReferences, CoreWithoutOptionalExportsAndRunWithoutCode) {
    LinkBench bench("no_optional");
    bench.Put(bench.work, "orvelcore.dll", "standin_core_noopt");
    ProgramBuilder p;
    p.AddLibrary(1, "orvelcore.dll");
    const uint32_t array = p.AddVariable();
    p.AddAllocation(array, 1);
    ASSERT_TRUE(bench.Load(p));
    ASSERT_EQ(bench.block->m_pCode, nullptr);
    ASSERT_TRUE(bench.Link()) << bench.Error();
    EXPECT_TRUE(bench.block->Run(true)) << "no code: nothing is entered";
    const size_t before = bench.Log().size();
    EXPECT_EQ(bench.block->FreeProgramData(), 0u);
    // The only release is UnDimDD for the one allocation, with value 0 because no code ever stored
    // into the variable; FreeProgramData returns 0.
    EXPECT_EQ(Since(bench.Log(), before), std::vector<std::string>{"orvelcore.dll UnDimDD value=0x00000000"});
    bench.block->UnloadLibraries();
    EXPECT_EQ(g_hPluginHandles[1], nullptr);
}

}  // namespace

namespace {

// With a core missing InitDisplay or CreateVariableSpace, Link fails with the core library's
// message before any reference is written. Plain.dll's Constructor still runs, but no Pass call is
// logged, no variable space exists, and FreeProgramData releases nothing and returns 0.
TEST(LinkReferences, NoCallGoesThroughAMissingCoreEntryPoint) {
    struct Case {
        const char* core;
        const char* message;
        const char* why;
    };
    const Case cases[] = {
        {"standin_core_recordonly", "The core library (orvelcore.dll) cannot open the display",
         "no InitDisplay: the wiring calls are skipped and the link ends"},
        {"standin_core_bare", "The core library (orvelcore.dll) gave no variable space of 24 bytes",
         "no CreateVariableSpace: the reference stage ends before writing anything"},
    };
    for (const Case& c : cases) {
        LinkBench bench(c.core);
        bench.Put(bench.work, "orvelcore.dll", c.core);
        bench.Put(bench.work, "Plain.dll");
        ProgramBuilder p;
        p.AddLibrary(1, "orvelcore.dll");
        p.AddLibrary(2, "Plain.dll");
        const uint32_t variable = p.AddVariable();
        p.AddAllocation(variable, 1);
        p.AddDataStatement(3, 0, "");
        p.Code().Return();
        const ExeImage image = p.Build();
        ASSERT_TRUE(bench.Load(image));
        EXPECT_FALSE(bench.Link()) << c.why;
        EXPECT_EQ(bench.Error(), c.message) << c.why;
        EXPECT_EQ(std::memcmp(bench.block->m_pCode, image.code.data(), image.code.size()), 0) << c.why;
        EXPECT_EQ(bench.block->m_pVariableSpace, nullptr) << c.why;
        EXPECT_EQ(bench.block->FreeProgramData(), 0u) << c.why;
        bench.block->UnloadLibraries();
        const std::vector<std::string> log = bench.Log();
        EXPECT_GE(FindLine(log, "plain.dll Constructor"), 0) << c.why;
        // FindLine returns -1 when no line matches, so this checks that no "Pass" call reached the
        // core library.
        EXPECT_EQ(FindLine(log, "orvelcore.dll Pass"), -1) << c.why;
        EXPECT_EQ(FindLine(log, "orvelcore.dll UnDimDD"), -1) << c.why;
    }
}

}  // namespace
