// The build's own files beside its output, in-process: the staging names and
// which files a later build may remove, a staging file that is never made
// over something already there, the lock by which two builds of one output
// take turns, and the answers to an output path that cannot take a game.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/tools/keshpack_output_support.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tools/keshpack/system/output_lock.h"
#include "tools/keshpack/system/staged_output.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

using test::BuildInputs;

// A process id that no process has: kill() and OpenProcess() find nothing.
constexpr uint32_t kGonePid = 0x7FFFFFF0;

std::vector<std::string> Names(const ToolFolder& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(folder.Path("")))) {
        names.push_back(e.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KeshpackStaging, StagingNamesTellTheirProcess) {
    EXPECT_EQ(StagingFileName("My Game.exe", 4910, 0x0123456789ABCDEFull),
              ".My Game.exe.keshpack-4910-0123456789abcdef.tmp");
    EXPECT_EQ(StagingFileName("g.exe", 7, 0xA), ".g.exe.keshpack-7-000000000000000a.tmp");
    const struct {
        const char* name;
        bool staging;
        uint32_t pid;
    } cases[] = {
        {".game.exe.keshpack-4910-0123456789abcdef.tmp", true, 4910},
        {".game.exe.keshpack-4910.tmp", true, 4910},  // an earlier keshpack's, left by a killed build
        {".a.keshpack-b.exe.keshpack-12-0000000000000000.tmp", true, 12},  // the last mark counts
        {".game.exe.keshpack-4294967295.tmp", true, 0xFFFFFFFFu},
        {".game.exe.keshpack-4294967296.tmp", false, 0},  // past 32 bits
        {".game.exe.keshpack-12345678901.tmp", false, 0},
        {".game.exe.keshpack-.tmp", false, 0},
        {".game.exe.keshpack-12x.tmp", false, 0},
        {".game.exe.keshpack-12-0123.tmp", false, 0},              // a nonce of 16 digits or none
        {".game.exe.keshpack-12-0123456789ABCDEF.tmp", false, 0},  // written in small letters
        {".game.exe.keshpack-12-0123456789abcdef.tmp.x", false, 0},
        {"game.exe.keshpack-12.tmp", false, 0},  // staging names are hidden
        {"..keshpack-12.tmp", false, 0},         // no output name
        {".keshpack-12.tmp", false, 0},
        {".game.exe.keshpack.lock", false, 0},
        {"notes.tmp", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t pid = 0;
        EXPECT_EQ(StagingFileProcess(c.name, pid), c.staging);
        if (c.staging) {
            EXPECT_EQ(pid, c.pid);
        }
    }
    EXPECT_EQ(LockFileName("My Game.exe"), ".My Game.exe.keshpack.lock");
    EXPECT_TRUE(IsLockFileName(".My Game.exe.keshpack.lock"));
    EXPECT_FALSE(IsLockFileName("..keshpack.lock"));
    EXPECT_FALSE(IsLockFileName("game.exe.keshpack.lock"));
}

// Someone who foresaw the name put a file there (a link where the system
// has them): the staging file is made under the next name instead, and what
// was there is neither written, nor taken, nor removed.
TEST(KeshpackStaging, AStagingFileIsNeverMadeOverWhatIsThere) {
    ToolFolder f;
    const std::string output = f.Path("game.exe");
    const std::string name = StagingFileName("game.exe", CurrentProcessId(), 1);
    f.Write(name, Bytes("planted"));
    const std::string victim = f.Write("victim.txt", Bytes("must stay"));
#ifndef _WIN32
    fs::create_symlink(fs::u8path(victim), fs::u8path(f.Path(StagingFileName("game.exe", CurrentProcessId(), 2))));
#else
    f.Write(StagingFileName("game.exe", CurrentProcessId(), 2), Bytes("planted too"));
#endif
    uint64_t next = 0;
    {
        StagedOutput staged(output, "", [&] { return ++next; });
        EXPECT_EQ(staged.StagingPath(), f.Path(StagingFileName("game.exe", CurrentProcessId(), 3)));
        const std::vector<uint8_t> game = Bytes("MZ the new game");
        staged.File().Write(game.data(), game.size());
        staged.Commit();
    }
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(f.Read("game.exe"), Bytes("MZ the new game"));
    EXPECT_EQ(f.Read(name), Bytes("planted"));
    EXPECT_EQ(f.Read("victim.txt"), Bytes("must stay"));
    EXPECT_EQ(Names(f).size(), 4u) << "the two planted names, the victim and the game";

    // Not committed: the staging file goes, and the old game stays.
    {
        StagedOutput staged(output, "", [&] { return ++next; });
        staged.File().Write(reinterpret_cast<const uint8_t*>("x"), 1);
    }
    EXPECT_EQ(f.Read("game.exe"), Bytes("MZ the new game"));
    EXPECT_EQ(Names(f).size(), 4u);

    // A nonce source that repeats itself ends in an error, not a loop.
    try {
        StagedOutput staged(output, "", [] { return uint64_t{1}; });
        ADD_FAILURE() << "made over a planted name";
    } catch (const FileError& e) {
        EXPECT_EQ(e.fault, FileFault::Exists) << e.what();
    }
    EXPECT_NE(StagedOutput::UnpredictableNumber(), StagedOutput::UnpredictableNumber());
}

// The staging files and locks that a killed build left are removed by the
// next build in the folder, whatever its output; those of a running build,
// and every other name, stay.
TEST(KeshpackStaging, AbandonedStagingFilesAreRemovedWhateverTheirOutput) {
    ToolFolder f;
    const std::vector<std::string> gone = {
        StagingFileName("game.exe", kGonePid, 0x1234),
        StagingFileName("other game.exe", kGonePid, 0x5678),
        ".old.exe.keshpack-" + std::to_string(kGonePid) + ".tmp",
        LockFileName("game.exe"),
    };
    const std::vector<std::string> kept = {
        StagingFileName("game.exe", CurrentProcessId(), 0x9ABC),
        ".game.exe.keshpack-12x.tmp",
        "game.exe",
        "notes.tmp",
    };
    for (const std::string& name : gone) f.Write(name, Bytes("left"));
    for (const std::string& name : kept) f.Write(name, Bytes("kept"));
#ifndef _WIN32
    // A link with a staging name goes; what it leads to stays.
    const std::string target = f.Write("target.txt", Bytes("target"));
    fs::create_symlink(fs::u8path(target), fs::u8path(f.Path(StagingFileName("linked.exe", kGonePid, 1))));
#endif
    RemoveAbandonedStaging(f.Path(""));
    std::vector<std::string> expected = kept;
#ifndef _WIN32
    expected.push_back("target.txt");
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(f), expected);
}

// A second build of one output waits until the first lets go of its lock,
// and is told once; a held lock is not abandoned.
TEST(KeshpackStaging, TheSecondBuildOfAnOutputWaitsForTheFirst) {
    ToolFolder f;
    const std::string output = f.Path("game.exe");
    auto first = std::make_unique<OutputLock>(output, [] { ADD_FAILURE() << "the first build waited"; });
    EXPECT_EQ(Names(f), std::vector<std::string>{LockFileName("game.exe")});
    RemoveAbandonedStaging(f.Path(""));
    EXPECT_EQ(Names(f), std::vector<std::string>{LockFileName("game.exe")}) << "held: not abandoned";

    std::atomic<int> told{0};
    std::atomic<bool> held{false};
    std::thread second([&] {
        const OutputLock lock(output, [&] { ++told; });
        held = true;
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (told == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Long enough for a second build that did not wait to have taken the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(held);
    first.reset();
    second.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(Names(f), std::vector<std::string>{}) << "each lock is removed when it is let go";
}

// An output path that cannot take the game is answered before anything is
// read or written, with what to type instead.
TEST(KeshpackStaging, AnOutputPathThatCannotTakeAGameIsAnsweredWithWhatToDo) {
    ToolFolder f;
    const BuildInputs in(f);
    f.Write("afile", Bytes("a file where a folder should be"));
    fs::create_directories(fs::u8path(f.Path("games")));
    const std::string games = f.Path("games");
    const struct {
        const char* why;
        std::string output;
        bool external;
        std::string words;
    } cases[] = {
        {"the current folder", "./", false,
         "the output \"./\" is a folder: give the game's file name in it, as -o \"./MyGame.exe\""},
        {"a folder that exists", games, false,
         "the output \"" + games + "\" is a folder: give the game's file name in it, as -o \"" +
             (fs::u8path(games) / "MyGame.exe").u8string() + "\""},
        {"a folder with its separator", games + "/", false,
         "the output \"" + games + "/\" is a folder: give the game's file name in it, as -o \"" + games +
             "/MyGame.exe\""},
        {"an external pack into a folder", games + "/", true, "as -o \"" + games + "/MyGame.pck\""},
        {"a folder that does not exist", f.Path("nodir/N.exe"), false,
         "the folder \"" + f.Path("nodir") + "\" does not exist, so the game cannot be written to \"" +
             f.Path("nodir/N.exe") + "\": make the folder first (mkdir \"" + f.Path("nodir") +
             "\"), or give -o a path in a folder that exists"},
        {"a file where the folder should be", f.Path("afile/N.exe"), false,
         "\"" + f.Path("afile") + "\" is a file, not a folder, so the game cannot be written to \"" +
             f.Path("afile/N.exe") + "\": give -o a path in a folder"},
    };
    const std::vector<std::string> before = Names(f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args =
            c.external ? std::vector<std::string>{"build", "--external", "--image", in.image, "--output", c.output}
                       : in.Args(c.output);
        if (c.external) {
            const std::vector<std::string> libraries = in.Libraries();
            args.insert(args.end(), libraries.begin(), libraries.end());
        }
        const ToolRun run = Keshpack(args);
        EXPECT_EQ(run.code, kExitUsage) << run.err;
        EXPECT_TRUE(Contains(run.err, "keshpack: refused: " + std::string(c.external ? "" : c.words)) &&
                    Contains(run.err, c.words))
            << run.err;
        EXPECT_TRUE(Contains(run.err, "keshpack: nothing was written")) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Names(f), before);
    }
}

}  // namespace
}  // namespace kesh::keshpack
