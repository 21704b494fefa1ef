// A game signed the way a game maker signs it: a certificate made here with
// openssl, the built game signed by osslsigncode, which pads the file and
// appends its certificate table after the pack. The signed game runs, and its
// media export gives a copy without the table that runs too.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "pack/signed_image.h"
#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"
#include "testkit/pack_reference.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using Bytes = std::vector<uint8_t>;

// The printed line "the signed program ran" is what the test later looks for in the log to tell
// whether the program ran.
Bytes Program() { return testkit::PrintingProgram("Signed", "the signed program ran", 3); }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<pack::FileEntry> GameEntries() {
    return {{"_virtual.dat", Program()},
            FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
            {"media\\a.png", Text("the png")},
            {"icon.ico", Text("ico")},
            {"media\\sounds\\b.wav", Text("the wav")}};
}

// Signs unsignedExe into signedExe with a certificate made for this run.
void Sign(const std::string& folder, const std::string& unsignedExe, const std::string& signedExe) {
    // The first line exits 1 with a hint if either tool is missing, and set -e makes any later
    // failing step fail the shell. openssl writes an unencrypted key (-nodes) and a self-signed
    // certificate valid for two days into folder, and osslsigncode signs with that pair.
    const std::string script =
        "command -v openssl >/dev/null && command -v osslsigncode >/dev/null || "
        "{ echo 'openssl and osslsigncode are needed (scripts/setup.sh installs them)'; exit 1; }\n"
        "set -e\ncd '" +
        HostPath(folder) +
        "'\n"
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Kesh Test Signer' -keyout key.pem -out "
        "cert.pem\n"
        "osslsigncode sign -certs cert.pem -key key.pem -n 'Signed game' -in '" +
        HostPath(unsignedExe) + "' -out '" + HostPath(signedExe) + "'\n";
    std::string output;
    // A fatal assertion here returns only from Sign, so the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop the case as well.
    ASSERT_TRUE(RunHostShell(folder, script, &output)) << output;
}

// The pack of a game's bytes up to end: its entries' names and data.
std::vector<pack::FileEntry> PackEntries(const Bytes& exe, size_t end) {
    std::vector<pack::FileEntry> entries;
    pack::Trailer trailer;
    // An unreadable trailer yields an empty list, which the caller's size check then reports.
    if (pack::ReadTrailer(exe.data(), end, trailer) != pack::Result::Ok) return entries;
    // The walked region runs from packOffset up to the start of the trailer, so its length is end
    // minus the trailer size minus packOffset.
    pack::WalkEntries(exe.data() + trailer.packOffset, end - pack::kTrailerSize - trailer.packOffset,
                      [&](const pack::EntryView& e) {
                          entries.push_back({std::string(reinterpret_cast<const char*>(e.name), e.nameLength),
                                             Bytes(e.data, e.data + e.dataLength)});
                          return true;
                      });
    return entries;
}

// why labels the case in SCOPED_TRACE, label names its scratch folder, mode is written into the
// pack, and compressed picks the pack writer.
struct SignedCase {
    const char* why;
    const char* label;
    uint32_t mode;
    bool compressed;
};

TEST(SignedGame, RunsAndItsMediaExportGivesACopyWithoutTheSignatureThatRuns) {
    const SignedCase cases[] = {
        {"the trailer is found before the signer's padding and table", "plain", pack::kModeRun, false},
        {"a compressed pack expands from the same place", "compressed", pack::kModeRun, true},
        {"the media export of a signed game", "export", pack::kModeMediaExport, false},
    };
    const Bytes launcher = ReadBytes(LauncherPath());
    ASSERT_FALSE(launcher.empty());
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets its own scratch folder through a distinct label, so files from one case
        // never reach the next.
        Scratch s(std::string("signed_") + c.label);
        const std::string unsignedExe = s.root + "\\unsigned.exe";
        const std::string exe = s.game + "\\game.exe";
        const Bytes packBytes = c.compressed ? pack::WriteCompressedEntries(ReadBytes(CompressorPath()), GameEntries())
                                             : pack::WriteEntries(GameEntries());
        ASSERT_TRUE(WriteBytes(unsignedExe, pack::AppendPack(launcher, packBytes, c.mode, 0)));
        ASSERT_NO_FATAL_FAILURE(Sign(s.root, unsignedExe, exe));
        const Bytes signedGame = ReadBytes(exe);
        const pack::SignedImage image = pack::InspectSignedImage(signedGame.data(), signedGame.size());
        // All three must hold: the signer's table sits after the pack and ends the file. The
        // launcher therefore has to find its trailer before the padding rather than at the end of
        // the file.
        ASSERT_TRUE(image.hasCertificateTable && image.tableEndsFile && image.trailerBeforeTable)
            << "the signer appends its table after the pack";

        const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        // The streamed message is evaluated only when the expectation fails, that is when boxes is
        // non-empty, so front() is never called on an empty vector.
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        const bool ran = AnyLineContains(ReadLines(s.log), "the signed program ran");
        // The run-mode cases end here, and only the media export goes on to check the copy.
        if (c.mode == pack::kModeRun) {
            EXPECT_TRUE(ran);
            continue;
        }
        EXPECT_FALSE(ran) << "the media export runs nothing";
        const std::string media = s.game + "\\game";
        EXPECT_EQ(ReadBytes(media + "\\a.png"), Text("the png"));
        EXPECT_EQ(ReadBytes(media + "\\sounds\\b.wav"), Text("the wav"));

        // The copy: the signed game up to its pack's end, without the media
        // entries, the mode back to run, the security directory cleared.
        const Bytes copy = ReadBytes(media + "\\game.exe");
        // Truncating at packEnd drops the signer's padding and certificate table.
        Bytes expected(signedGame.begin(), signedGame.begin() + static_cast<long>(image.packEnd));
        expected.resize(pack::StripMediaEntries(expected.data(), expected.size()));
        // These are the 8 bytes read back as two 32-bit zeros below.
        for (size_t i = 0; i < 8; ++i) expected[image.directoryOffset + i] = 0;
        EXPECT_EQ(copy, expected);
        const pack::SignedImage copied = pack::InspectSignedImage(copy.data(), copy.size());
        EXPECT_TRUE(copied.programImage);
        EXPECT_FALSE(copied.hasCertificateTable);
        // This keeps the two LoadU32 reads inside a short copy.
        ASSERT_GE(copy.size(), image.directoryOffset + 8);
        EXPECT_EQ(LoadU32(copy.data() + image.directoryOffset), 0u);
        EXPECT_EQ(LoadU32(copy.data() + image.directoryOffset + 4), 0u);
        const auto entries = PackEntries(copy, copy.size());
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[2].name, "icon.ico");

        // The export run logged no program line, as checked earlier, so a match in the same log
        // now can only come from running the copy.
        const auto copyRun = RunAndReadBoxes(GameOptions(s, media + "\\game.exe", "", media), {"Error"});
        ASSERT_TRUE(copyRun.finished);
        EXPECT_EQ(0u, copyRun.exitCode);
        EXPECT_TRUE(copyRun.boxes.empty());
        EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "the signed program ran")) << "the copy runs the program";
    }
}

}  // namespace
