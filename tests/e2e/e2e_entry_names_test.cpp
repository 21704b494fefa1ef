// Entry names that cannot be files where the launcher would write them:
// Windows device names, which open the device instead of a file, and media
// names whose path beside the game would pass the path limit. Neither is
// written; a media entry that was not written stays, with its data, in the
// copy that the media export makes.
//
// Whether a device was opened: Wine reaches a device through the prefix's
// dosdevices folder, so the test points every device there at a file of its
// own that says "untouched". Any open for writing empties or rewrites it; a
// device that was never opened leaves it as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/pack_format.h"
#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"
#include "testkit/pack_reference.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;
using Bytes = std::vector<uint8_t>;

Bytes Program() { return testkit::PrintingProgram("Names", "the program ran", 5); }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The entries of the pack that closes a game's bytes, names as stored.
std::vector<pack::FileEntry> PackEntries(const Bytes& exe) {
    std::vector<pack::FileEntry> entries;
    pack::Trailer trailer;
    if (pack::ReadTrailer(exe.data(), exe.size(), trailer) != pack::Result::Ok) return entries;
    pack::WalkEntries(exe.data() + trailer.packOffset, exe.size() - pack::kTrailerSize - trailer.packOffset,
                      [&](const pack::EntryView& e) {
                          entries.push_back({std::string(reinterpret_cast<const char*>(e.name), e.nameLength),
                                             Bytes(e.data, e.data + e.dataLength)});
                          return true;
                      });
    return entries;
}

bool Holds(const std::vector<pack::FileEntry>& entries, const pack::FileEntry& wanted) {
    for (const pack::FileEntry& e : entries)
        if (e.name == wanted.name && e.data == wanted.data) return true;
    return false;
}

const char* const kDevices[] = {"con", "nul", "aux", "prn", "com1", "com9", "lpt1", "lpt9"};
const char kUntouched[] = "untouched";

// Points every device of the test's Wine prefix at a file in folder for the
// object's life, and puts back what was there.
class DeviceRedirect {
public:
    explicit DeviceRedirect(const std::string& folder) : m_folder(folder) {
        std::string script = Prelude() + "mkdir -p \"$saved\"\n";
        for (const char* device : kDevices) {
            const std::string name = device;
            script += "if [ -e \"$d/" + name + "\" ] || [ -L \"$d/" + name + "\" ]; then mv \"$d/" + name +
                      "\" \"$saved/" + name + "\"; fi\n" + "printf " + kUntouched + " > '" +
                      HostPath(Sentinel(device)) + "'\nln -s '" + HostPath(Sentinel(device)) + "' \"$d/" + name +
                      "\"\n";
        }
        m_ready = RunHostShell(folder, script, &m_output);
    }
    ~DeviceRedirect() {
        std::string script = Prelude();
        for (const char* device : kDevices) {
            const std::string name = device;
            script += "rm -f \"$d/" + name + "\"\nif [ -e \"$saved/" + name + "\" ] || [ -L \"$saved/" + name +
                      "\" ]; then mv \"$saved/" + name + "\" \"$d/" + name + "\"; fi\n";
        }
        RunHostShell(m_folder, script);  // best effort: the prefix is the test run's own
    }
    DeviceRedirect(const DeviceRedirect&) = delete;
    DeviceRedirect& operator=(const DeviceRedirect&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Output() const { return m_output; }
    std::string Sentinel(const std::string& device) const { return m_folder + "\\device_" + device; }
    bool Untouched(const std::string& device) const { return ReadBytes(Sentinel(device)) == Text(kUntouched); }

private:
    std::string Prelude() const {
        return "set -e\nd=\"${WINEPREFIX:-$HOME/.wine}/dosdevices\"\ntest -d \"$d\"\nsaved='" +
               HostPath(m_folder + "\\saved_devices") + "'\n";
    }

    std::string m_folder;
    std::string m_output;
    bool m_ready = false;
};

struct DeviceCase {
    const char* name;
    uint32_t mode;
};

TEST(EntryNames, DeviceNamesAreNeverOpenedAndTheGameRuns) {
    const DeviceCase cases[] = {
        {"con.txt", pack::kModeRun},
        {"nul", pack::kModeRun},
        {"aux.dat", pack::kModeRun},
        {"com1", pack::kModeRun},
        {"lpt9 .txt", pack::kModeRun},
        {"fx\\prn.fx", pack::kModeRun},
        {"media\\lpt1.png", pack::kModeRun},
        {"media\\lpt1.png", pack::kModeMediaExport},
        {"media\\sounds\\COM9.wav", pack::kModeMediaExport},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.mode == pack::kModeRun ? ", run" : ", media export"));
        Scratch s("device_names");
        const DeviceRedirect devices(s.root);
        ASSERT_TRUE(devices.Ready()) << devices.Output();
        const std::string exe = s.game + "\\game.exe";
        const pack::FileEntry device = {c.name, Text("data for a device")};
        ASSERT_TRUE(WriteGame(exe,
                              {{"_virtual.dat", Program()},
                               FileEntryOf("orvelcore.dll", StandInPath("standin_core")),
                               device,
                               {"media\\a.png", Text("png")}},
                              c.mode));

        const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        for (const char* name : kDevices) EXPECT_TRUE(devices.Untouched(name)) << name << " was opened";
        if (c.mode == pack::kModeRun) {
            EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "the program ran"));
            EXPECT_TRUE(FolderEntries(s.temp).empty());
            continue;
        }
        const std::string media = s.game + "\\game";
        EXPECT_EQ(ReadBytes(media + "\\a.png"), Text("png"));
        const auto entries = PackEntries(ReadBytes(media + "\\game.exe"));
        EXPECT_TRUE(Holds(entries, device)) << "the entry that was not written stays in the copy";
        EXPECT_FALSE(Holds(entries, {"media\\a.png", Text("png")}));
        const auto copyRun = RunAndReadBoxes(GameOptions(s, media + "\\game.exe", "", media), {"Error"});
        ASSERT_TRUE(copyRun.finished);
        EXPECT_EQ(0u, copyRun.exitCode);
        EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "the program ran"));
        for (const char* name : kDevices) EXPECT_TRUE(devices.Untouched(name)) << name << " was opened by the copy";
    }
}

// A name below the media folder of the given length, in folders of at most
// 100 characters each, ending in ".bin".
std::string MediaRestOfLength(size_t length, const std::string& tag) {
    std::string rest = tag + "\\";
    while (length - rest.size() > 100) rest += std::string(90, 'x') + "\\";
    rest += std::string(length - rest.size() - 4, 'y') + ".bin";
    return rest;
}

struct LongNameCase {
    size_t pathLength;  // of the media file's full path
    bool written;
};

// The media file's full path is the game's folder, "\game\" and the rest of
// the entry's name: up to 259 characters it is written and leaves the copy;
// beyond, it stays in the copy with its data.
TEST(EntryNames, AMediaFileWhosePathPassesTheLimitStaysInTheCopy) {
    const LongNameCase cases[] = {{258, true}, {259, true}, {260, false}, {261, false}};
    Scratch s("long_media");
    char full[MAX_PATH];
    const DWORD folderLength = GetFullPathNameA(s.game.c_str(), MAX_PATH, full, nullptr);
    ASSERT_GT(folderLength, 0u);
    ASSERT_LT(folderLength, 120u) << full;
    const size_t fixed = folderLength + std::string("\\game\\").size();
    std::vector<pack::FileEntry> entries = {{"_virtual.dat", Program()},
                                            FileEntryOf("orvelcore.dll", StandInPath("standin_core"))};
    for (const LongNameCase& c : cases) {
        const std::string rest = MediaRestOfLength(c.pathLength - fixed, "n" + std::to_string(c.pathLength));
        entries.push_back({"media\\" + rest, Text("media of path length " + std::to_string(c.pathLength))});
    }
    const std::string exe = s.game + "\\game.exe";
    ASSERT_TRUE(WriteGame(exe, entries, pack::kModeMediaExport));

    const auto run = RunAndReadBoxes(GameOptions(s, exe), {"Error"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.boxes.empty());
    const std::string media = s.game + "\\game";
    const auto copied = PackEntries(ReadBytes(media + "\\game.exe"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const LongNameCase& c = cases[i];
        SCOPED_TRACE(c.pathLength);
        const pack::FileEntry& entry = entries[2 + i];
        const std::string path = media + "\\" + entry.name.substr(6);
        ASSERT_EQ(fixed + entry.name.size() - 6, c.pathLength);
        EXPECT_EQ(Exists(path), c.written);
        if (c.written) {
            EXPECT_EQ(ReadBytes(path), entry.data);
        }
        EXPECT_EQ(Holds(copied, entry), !c.written);
    }
    const auto copyRun = RunAndReadBoxes(GameOptions(s, media + "\\game.exe", "", media), {"Error"});
    ASSERT_TRUE(copyRun.finished);
    EXPECT_EQ(0u, copyRun.exitCode);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "the program ran"));
}

}  // namespace
