/*
 * Tests the DirectX probe. ProbeDirectXVersion asks the diagnostic provider first and keeps its
 * answer only when all three properties are usable and d3dx9_31.dll in the system folder can be
 * read; otherwise the file version table in ProbeFileVersionTable decides. The table reads files
 * from the system folder in row order, a later hit overwrites an earlier one, and any readable
 * d3d9.dll ends the table at 9.0. The result is packed as (major * 256 + minor) * 256 + letter
 * index, with a counting as 1, so 8.1b is 0x80102; it is also written as text such as "8.1b".
 */
#include "directx/directx_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "directx/directx_version.h"
#include "tests/directx/fake_directx_platform.h"

using namespace kesh;
using kesh::test::FakeDirectXSystem;

namespace {

// The files a system with DirectX 8.1b and nothing newer has.
void InstallDirectX81b(FakeDirectXSystem& system) {
    system.files["ddraw.dll"] = MakeFileVersion(4, 8, 1, 881);
    system.files["d3d8.dll"] = MakeFileVersion(4, 8, 1, 901);
    system.files["mpg2splt.ax"] = MakeFileVersion(6, 3, 1, 885);
}

struct ProbeAnswer {
    HResult result;
    uint32_t packed;
    std::string text;
};

// capacity is passed on unchanged and may be zero or negative. The text starts as fifteen '#' and
// a NUL, so text the probe never wrote shows as that, and packed starts at a value no case
// expects.
ProbeAnswer Probe(FakeDirectXSystem& system, int32_t capacity = 10) {
    char text[16];
    std::memset(text, '#', sizeof text);
    text[sizeof text - 1] = '\0';
    uint32_t packed = 0xDEADBEEF;
    const HResult result = ProbeDirectXVersion(system.Platform(), &packed, text, capacity);
    return {result, packed, text};
}

}  // namespace

TEST(DirectXProbe, AnswersFromProviderOrFileTable) {
    struct Case {
        const char* why;
        const char* letter;  // null: the provider has no answer
        bool d3dx9Readable;
        bool d3d9Readable;
        uint32_t packed;
        const char* text;
    };
    const Case cases[] = {
        {"provider 9.0c with d3dx9_31 stands", "c", true, true, 0x90003, "9.0c"},
        {"without d3dx9_31 the table decides, 9.0 unlettered", "c", false, true, 0x90000, "9.0"},
        {"upper-case letter counts as lower-case", "C", true, true, 0x90003, "9.0c"},
        {"blank letter: no letter in the text", " ", true, true, 0x90000, "9.0"},
        {"other letters are printed but add nothing", "!", true, true, 0x90000, "9.0!"},
        {"last letter of the alphabet", "z", true, true, 0x9001A, "9.0z"},
        {"only the first character of the letter text", "bx", true, true, 0x90002, "9.0b"},
        {"no provider, d3d9 present", nullptr, true, true, 0x90000, "9.0"},
        {"no provider, no d3d9, nothing else", nullptr, true, false, 0, "0.0"},
        {"provider, neither d3dx9_31 nor d3d9", "c", false, false, 0, "0.0"},
    };
    for (const Case& c : cases) {
        FakeDirectXSystem system;
        // A null letter leaves the provider without properties, so the table alone answers.
        if (c.letter != nullptr) system.ProviderReports(9, 0, c.letter);
        // d3dx9_31 only has to be readable, and any readable d3d9 makes the table answer 9.0.
        if (c.d3dx9Readable) system.files["d3dx9_31.dll"] = MakeFileVersion(9, 15, 779, 0);
        if (c.d3d9Readable) system.files["d3d9.dll"] = MakeFileVersion(5, 3, 1, 904);
        const ProbeAnswer answer = Probe(system);
        EXPECT_EQ(kResultOk, answer.result) << c.why;
        // With a provider answer of 9.0, the letter decides the low byte. 'c' or 'C' gives 3
        // (0x90003), 'z' gives 26 (0x9001A), and the 'b' of "bx" gives 2. A blank or '!' adds 0,
        // though '!' still appears in the text.
        EXPECT_EQ(c.packed, answer.packed) << c.why;
        EXPECT_EQ(c.text, answer.text) << c.why;
    }
}

TEST(DirectXProbe, DiagnosticAnswerNeedsOnlyReadableD3dx9) {
    // Any version of d3dx9_31.dll will do; the table is then not consulted.
    FakeDirectXSystem system;
    system.ProviderReports(8, 1, "b");
    system.files["d3dx9_31.dll"] = MakeFileVersion(0, 0, 0, 1);
    system.files["d3d9.dll"] = MakeFileVersion(5, 3, 1, 904);
    const ProbeAnswer answer = Probe(system);
    EXPECT_EQ(0x80102u, answer.packed);
    EXPECT_EQ("8.1b", answer.text);
    // d3dx9_31 is read once while d3d9 and ddraw are never read, which shows the table was skipped
    // even though d3d9 would have made it answer 9.0.
    EXPECT_EQ(1u, system.ReadsOf("d3dx9_31.dll"));
    EXPECT_EQ(0u, system.ReadsOf("d3d9.dll"));
    EXPECT_EQ(0u, system.ReadsOf("ddraw.dll"));
}

TEST(DirectXProbe, IncompleteDiagnosticAnswerLetsTheTableOverwrite) {
    struct Case {
        const char* why;
        bool hasLetter;
        DiagnosticValue letter;
    };
    const Case cases[] = {
        {"letter missing", false, {}},
        {"letter empty", true, FakeDirectXSystem::Text("")},
        {"letter of the wrong type", true, FakeDirectXSystem::Number('c')},
    };
    for (const Case& c : cases) {
        FakeDirectXSystem system;
        // The numbers are set by hand so that the letter can be left out or given the wrong type.
        // d3dx9_31 is readable, so only the letter sends the probe to the table.
        system.properties[u"dwDirectXVersionMajor"] = FakeDirectXSystem::Number(9);
        system.properties[u"dwDirectXVersionMinor"] = FakeDirectXSystem::Number(0);
        if (c.hasLetter) system.properties[u"szDirectXVersionLetter"] = c.letter;
        system.files["d3dx9_31.dll"] = MakeFileVersion(9, 15, 779, 0);
        InstallDirectX81b(system);
        const ProbeAnswer answer = Probe(system);
        // The table's 8.1b replaces the provider's 9.0 in both the number and the text.
        EXPECT_EQ(0x80102u, answer.packed) << c.why;
        EXPECT_EQ("8.1b", answer.text) << c.why;
    }
}

TEST(DirectXProbe, WrongTypedNumbersFailTheQuery) {
    for (const char16_t* name : {u"dwDirectXVersionMajor", u"dwDirectXVersionMinor"}) {
        FakeDirectXSystem system;
        system.ProviderReports(9, 0, "c");
        // A number given as text fails the query. With only d3dx9_31 installed the table finds no
        // row either, so packed is 0.
        system.properties[name] = FakeDirectXSystem::Text("9");
        system.files["d3dx9_31.dll"] = MakeFileVersion(9, 15, 779, 0);
        EXPECT_EQ(0u, Probe(system).packed);
    }
}

TEST(DirectXProbe, TextBufferEdges) {
    FakeDirectXSystem system;
    system.ProviderReports(9, 0, "c");
    system.files["d3dx9_31.dll"] = MakeFileVersion(9, 15, 779, 0);

    // Capacity 3: cut to "9." and the packed number untouched.
    ProbeAnswer answer = Probe(system, 3);
    // The text is cut to two characters and a NUL, but the packed number still comes from the full
    // answer.
    EXPECT_EQ(0x90003u, answer.packed);
    EXPECT_EQ("9.", answer.text);

    // Capacity 5 is an exact fit for "9.0c".
    EXPECT_EQ("9.0c", Probe(system, 5).text);

    // No text written for capacity 0 or below; packed still stored.
    for (const int32_t capacity : {0, -1, INT32_MIN}) {
        // For these capacities the text stays all '#', yet packed is still stored.
        answer = Probe(system, capacity);
        EXPECT_EQ(0x90003u, answer.packed) << capacity;
        EXPECT_EQ(std::string(15, '#'), answer.text) << capacity;
    }

    // Null text and null packed are both allowed.
    uint32_t packed = 0;
    // A null text with a positive capacity is allowed, and only packed is written.
    EXPECT_EQ(kResultOk, ProbeDirectXVersion(system.Platform(), &packed, nullptr, 10));
    EXPECT_EQ(0x90003u, packed);
    char text[10] = "#";
    EXPECT_EQ(kResultOk, ProbeDirectXVersion(system.Platform(), nullptr, text, sizeof text));
    EXPECT_STREQ("9.0c", text);
}

TEST(DirectXProbe, PackedNumberUses32BitArithmeticAndSignedText) {
    FakeDirectXSystem system;
    system.ProviderReports(0xFFFFFFFFu, 300, "a");
    system.files["d3dx9_31.dll"] = MakeFileVersion(9, 15, 779, 0);
    const ProbeAnswer answer = Probe(system, 16);
    // Every step wraps at 32 bits: 0xFFFFFFFF * 256 is 0xFFFFFF00, adding 300 carries past bit 31
    // and leaves 0x2C, and * 256 + 1 gives 0x2C01. A minor of 300 does not fit its byte and spills
    // into the major's.
    EXPECT_EQ(((0xFFFFFFFFu * 256u + 300u) * 256u) + 1u, answer.packed);
    // The text prints the major as a signed 32-bit number, so 0xFFFFFFFF reads as -1, and prints
    // the minor in full.
    EXPECT_EQ("-1.300a", answer.text);
}

TEST(DirectXProbe, D3dx9PathIsBuiltInTheSystemFolder) {
    FakeDirectXSystem system;
    system.systemDirectory = "D:\\sys";
    system.ProviderReports(9, 0, "c");
    system.files["d3dx9_31.dll"] = MakeFileVersion(9, 15, 779, 0);
    Probe(system);
    // The path is the folder from GetSystemDirectory, a backslash and the file name.
    EXPECT_EQ(std::vector<std::string>{"Read D:\\sys\\d3dx9_31.dll"}, system.CallsStartingWith("Read "));
    // The system folder is asked for with a 260-character buffer.
    EXPECT_EQ(std::vector<std::string>{"GetSystemDirectory 260"}, system.CallsStartingWith("GetSystemDirectory"));
}

TEST(DirectXProbe, UnreadableSystemFolderMeansNothingFound) {
    // An empty folder and one of 260 characters both count as unreadable; 259 characters plus the
    // terminator is the longest that fits the 260-character buffer.
    for (const std::string& directory : {std::string(), std::string(260, 'x'), std::string(259, 'y')}) {
        FakeDirectXSystem system;
        system.systemDirectory = directory;
        system.ProviderReports(9, 0, "c");
        system.files["d3dx9_31.dll"] = MakeFileVersion(9, 15, 779, 0);
        system.files["d3d9.dll"] = MakeFileVersion(5, 3, 1, 904);
        const ProbeAnswer answer = Probe(system);
        // Finding nothing readable is not an error: the result is still kResultOk, with 0 and
        // "0.0".
        EXPECT_EQ(kResultOk, answer.result);
        if (directory.size() == 259) {
            // The longest folder that fits is still read.
            EXPECT_EQ(0x90003u, answer.packed);
        } else {
            EXPECT_EQ(0u, answer.packed) << directory.size();
            EXPECT_EQ("0.0", answer.text) << directory.size();
            // Once the folder could not be had, no file is read at all.
            EXPECT_EQ(0u, system.CallsStartingWith("Read ").size()) << directory.size();
        }
    }
}

TEST(DirectXFileTable, RowsByFileVersion) {
    struct Case {
        const char* why;
        std::vector<std::pair<const char*, uint64_t>> files;
        uint32_t major;
        uint32_t minor;
        char letter;
    };
    const Case cases[] = {
        {"nothing readable", {}, 0, 0, ' '},
        {"ddraw below row 1", {{"ddraw.dll", MakeFileVersion(4, 2, 0, 94)}}, 0, 0, ' '},
        {"ddraw exactly row 1", {{"ddraw.dll", MakeFileVersion(4, 2, 0, 95)}}, 1, 0, ' '},
        {"ddraw row 3, no d3drg8x", {{"ddraw.dll", MakeFileVersion(4, 4, 0, 68)}}, 3, 0, ' '},
        {"d3drg8x row 4",
         {{"ddraw.dll", MakeFileVersion(4, 4, 0, 68)}, {"d3drg8x.dll", MakeFileVersion(4, 4, 0, 70)}},
         3,
         0,
         'a'},
        {"d3drg8x one below row 4",
         {{"ddraw.dll", MakeFileVersion(4, 4, 0, 68)}, {"d3drg8x.dll", MakeFileVersion(4, 4, 0, 69)}},
         3,
         0,
         ' '},
        {"later row overwrites: ddraw row 5 after d3drg8x",
         {{"ddraw.dll", MakeFileVersion(4, 5, 0, 155)}, {"d3drg8x.dll", MakeFileVersion(4, 4, 0, 70)}},
         5,
         0,
         ' '},
        {"ddraw row 7", {{"ddraw.dll", MakeFileVersion(4, 6, 0, 436)}}, 6, 1, ' '},
        {"dplayx row 8",
         {{"ddraw.dll", MakeFileVersion(4, 6, 0, 436)}, {"dplayx.dll", MakeFileVersion(4, 6, 3, 518)}},
         6,
         1,
         'a'},
        {"dinput row 10 alone", {{"dinput.dll", MakeFileVersion(4, 7, 0, 716)}}, 7, 0, 'a'},
        {"ddraw 4.8.0.400 hits row 11", {{"ddraw.dll", MakeFileVersion(4, 8, 0, 400)}}, 8, 0, ' '},
        {"ddraw 4.8.0.399 stops at row 9", {{"ddraw.dll", MakeFileVersion(4, 8, 0, 399)}}, 7, 0, ' '},
        {"ddraw 5.1.2258.400 hits row 11", {{"ddraw.dll", MakeFileVersion(5, 1, 2258, 400)}}, 8, 0, ' '},
        {"ddraw 5.1.2258.399 stops at row 9", {{"ddraw.dll", MakeFileVersion(5, 1, 2258, 399)}}, 7, 0, ' '},
        {"ddraw first part 6: rows 1-9, not 11", {{"ddraw.dll", MakeFileVersion(6, 0, 0, 0)}}, 7, 0, ' '},
        {"ddraw first part 3: nothing", {{"ddraw.dll", MakeFileVersion(3, 9, 9, 9)}}, 0, 0, ' '},
        {"d3d8 4.8.1.881 row 12", {{"d3d8.dll", MakeFileVersion(4, 8, 1, 881)}}, 8, 1, ' '},
        {"d3d8 4.8.1.901 row 13", {{"d3d8.dll", MakeFileVersion(4, 8, 1, 901)}}, 8, 1, 'a'},
        {"d3d8 5.1.2600.901 row 13", {{"d3d8.dll", MakeFileVersion(5, 1, 2600, 901)}}, 8, 1, 'a'},
        {"d3d8 5.1.2600.900 row 12", {{"d3d8.dll", MakeFileVersion(5, 1, 2600, 900)}}, 8, 1, ' '},
        {"d3d8 first part 6 never hits",
         {{"ddraw.dll", MakeFileVersion(4, 7, 0, 700)}, {"d3d8.dll", MakeFileVersion(6, 0, 0, 0)}},
         7,
         0,
         ' '},
        {"mpg2splt row 14", {{"mpg2splt.ax", MakeFileVersion(6, 3, 1, 885)}}, 8, 1, 'b'},
        {"dpnet 4.9.0.134 row 15", {{"dpnet.dll", MakeFileVersion(4, 9, 0, 134)}}, 8, 2, ' '},
        {"dpnet 5.2.3677.134 row 15", {{"dpnet.dll", MakeFileVersion(5, 2, 3677, 134)}}, 8, 2, ' '},
        {"dpnet first part 6 never hits",
         {{"mpg2splt.ax", MakeFileVersion(6, 3, 1, 885)}, {"dpnet.dll", MakeFileVersion(6, 0, 0, 0)}},
         8,
         1,
         'b'},
        {"dpnet first part 3 never hits", {{"dpnet.dll", MakeFileVersion(3, 0, 0, 0)}}, 0, 0, ' '},
        {"any d3d9 means 9.0", {{"d3d9.dll", MakeFileVersion(0, 0, 0, 0)}}, 9, 0, ' '},
        {"d3d9 overrides a lettered hit",
         {{"d3d8.dll", MakeFileVersion(4, 8, 1, 901)}, {"d3d9.dll", MakeFileVersion(5, 3, 1, 904)}},
         9,
         0,
         ' '},
        {"Wine's versions without d3d9",
         {{"ddraw.dll", MakeFileVersion(5, 3, 1, 904)},
          {"d3d8.dll", MakeFileVersion(5, 3, 1, 904)},
          {"dplayx.dll", MakeFileVersion(5, 3, 1, 904)},
          {"dinput.dll", MakeFileVersion(5, 1, 2600, 881)},
          {"dpnet.dll", MakeFileVersion(5, 3, 0, 900)}},
         8,
         2,
         ' '},
    };
    for (const Case& c : cases) {
        FakeDirectXSystem system;
        for (const auto& file : c.files) system.files[file.first] = file.second;
        // Each case installs its files in an empty fake. The start values 77, 77 and '?' make
        // every case show that all three outputs are written, including the 0, 0 and ' ' of
        // nothing found.
        uint32_t major = 77;
        uint32_t minor = 77;
        char letter = '?';
        EXPECT_EQ(kResultOk, ProbeFileVersionTable(system.Platform(), &major, &minor, &letter)) << c.why;
        EXPECT_EQ(c.major, major) << c.why;
        EXPECT_EQ(c.minor, minor) << c.why;
        EXPECT_EQ(c.letter, letter) << c.why;
    }
}

TEST(DirectXFileTable, Stays81bWithoutD3d9) {
    FakeDirectXSystem system;
    InstallDirectX81b(system);
    const ProbeAnswer answer = Probe(system);
    EXPECT_EQ(0x80102u, answer.packed);
    // 524546 is 0x80102 in decimal, the number the gate message prints for 8.1b.
    EXPECT_EQ(524546u, answer.packed);
    EXPECT_EQ("8.1b", answer.text);
}

TEST(DirectXFileTable, EachFileReadOncePerGroupInTableOrder) {
    FakeDirectXSystem system;
    system.systemDirectory = "S:";
    InstallDirectX81b(system);
    uint32_t major = 0;
    // Only major is asked for; minor and letter may be null.
    ProbeFileVersionTable(system.Platform(), &major, nullptr, nullptr);
    const std::vector<std::string> expected = {
        "Read S:\\ddraw.dll",   "Read S:\\d3drg8x.dll", "Read S:\\ddraw.dll", "Read S:\\dplayx.dll",
        "Read S:\\ddraw.dll",   "Read S:\\dinput.dll",  "Read S:\\ddraw.dll", "Read S:\\d3d8.dll",
        "Read S:\\mpg2splt.ax", "Read S:\\dpnet.dll",   "Read S:\\d3d9.dll",
    };
    // ddraw is read once for each of the four groups it opens, and every other file exactly once,
    // with d3d9 last.
    EXPECT_EQ(expected, system.CallsStartingWith("Read "));
    EXPECT_EQ(8u, major);
}

TEST(DirectXFileTable, NullTargetsAreSkipped) {
    FakeDirectXSystem system;
    InstallDirectX81b(system);
    char letter = '?';
    // With major and minor null, the letter of the 8.1b row is still written.
    EXPECT_EQ(kResultOk, ProbeFileVersionTable(system.Platform(), nullptr, nullptr, &letter));
    EXPECT_EQ('b', letter);
    // With all three targets null the table still runs and returns kResultOk.
    EXPECT_EQ(kResultOk, ProbeFileVersionTable(system.Platform(), nullptr, nullptr, nullptr));
}

TEST(DirectXFileTable, LongestSystemFolderStillNamesTheFiles) {
    FakeDirectXSystem system;
    system.systemDirectory = std::string(259, 'd');
    system.files["d3d9.dll"] = MakeFileVersion(5, 3, 1, 904);
    uint32_t major = 0;
    ProbeFileVersionTable(system.Platform(), &major, nullptr, nullptr);
    // A 259-character folder still leaves room to name d3d9.dll, which is read once and gives 9.
    EXPECT_EQ(9u, major);
    EXPECT_EQ(1u, system.ReadsOf("d3d9.dll"));
}
