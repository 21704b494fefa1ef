// The work folder operations against real folders with real last-write times.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <aclapi.h>

#include "launcher/held_folder_win32.h"
#include "launcher/work_folder_names.h"
#include "launcher/work_folder_win32.h"
#include "common/unique_any_win32.h"
#include "testkit/folder_tree.h"
#include "testkit/scratch_folder.h"

namespace {

using kesh::testkit::CurrentFolder;
using kesh::testkit::Exists;

constexpr int64_t kDay = 86400;

int64_t NowSeconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return kesh::FileTimeToSeconds((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

FILETIME ToFileTime(int64_t seconds) {
    const uint64_t t = static_cast<uint64_t>(seconds + INT64_C(11644473600)) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

// Noon of the day that lies daysAgo before the reference day.
int64_t DaysAgo(int daysAgo) { return (kesh::DayNumber(NowSeconds()) - daysAgo) * kDay + kDay / 2; }

void SetTime(const std::string& path, int64_t seconds) {
    const kesh::UniqueFile file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, file.get()) << path;
    const FILETIME ft = ToFileTime(seconds);
    EXPECT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &ft)) << path;
}

void MakeFile(const std::string& path, int daysAgo) {
    {
        const kesh::UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, file.get()) << path;
        DWORD written = 0;
        WriteFile(file.get(), "x", 1, &written, nullptr);
    }
    SetTime(path, DaysAgo(daysAgo));
}

void MakeFolder(const std::string& path) { ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path; }

// Each test works in a fresh scratch folder, entered as the current folder.
class WorkFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = CurrentFolder();
        m_folder = std::make_unique<kesh::testkit::ScratchFolder>(
            std::string("wf_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_scratch = m_folder->Path();
        ASSERT_TRUE(SetCurrentDirectoryA(m_scratch.c_str()));
        g_llReferenceDay = kesh::DayNumber(NowSeconds());
    }
    void TearDown() override {
        // A current folder cannot be removed: leave it first.
        SetCurrentDirectoryA(m_home.c_str());
        m_folder.reset();
    }
    std::string In(const std::string& name) const { return m_scratch + "\\" + name; }

    std::string m_home;
    std::unique_ptr<kesh::testkit::ScratchFolder> m_folder;
    std::string m_scratch;
};

TEST_F(WorkFolder, NameChoiceOnRealFolders) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{}, {}, "keshdata"},
        {{"keshdata", "keshdata2"}, {}, "keshdata3"},
        {{"keshdata2"}, {}, "keshdata"},
        {{}, {"keshdata"}, "keshdata2"},  // a stray file never stops a run
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string temp = In("temp" + std::to_string(round++));
        MakeFolder(temp);
        for (const auto& f : c.folders) MakeFolder(temp + "\\" + f);
        for (const auto& f : c.files) MakeFile(temp + "\\" + f, 0);
        ASSERT_TRUE(SetCurrentDirectoryA(temp.c_str()));
        EXPECT_TRUE(MakeWorkFolder());
        EXPECT_STREQ(c.expected, g_szWorkFolderName);
        EXPECT_EQ(temp, CurrentFolder());
        const DWORD attributes = GetFileAttributesA((temp + "\\" + c.expected).c_str());
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_DIRECTORY);
        // The folder that holds the work folder was just changed: its day is today.
        EXPECT_EQ(kesh::DayNumber(NowSeconds()), g_llReferenceDay);
    }
}

std::vector<BYTE> TokenUserSid() {
    kesh::UniqueKernelObject token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    BYTE buffer[256];
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
}

// Other users of a shared temp folder must not be able to touch what the
// game extracts: the access list is the user's and SYSTEM's alone, set on
// the folder itself and not inherited from the temp folder.
TEST_F(WorkFolder, WorkFolderBelongsToTheUserAlone) {
    ASSERT_TRUE(MakeWorkFolder());
    PSID owner = nullptr;
    PACL dacl = nullptr;
    kesh::UniqueLocalMemory descriptor;  // owner and dacl point into it
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetNamedSecurityInfoA(In(g_szWorkFolderName).c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                                    nullptr, descriptor.put()));
    std::vector<BYTE> user = TokenUserSid();
    ASSERT_FALSE(user.empty());
    EXPECT_TRUE(EqualSid(owner, user.data())) << "owned by the user who runs the game";
    ASSERT_NE(nullptr, dacl);
    ASSERT_EQ(2u, dacl->AceCount);
    BYTE systemSid[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof systemSid;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize));
    bool userAllowed = false, systemAllowed = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, allowed->Header.AceType);
        EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), allowed->Mask & FILE_ALL_ACCESS);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (EqualSid(sid, user.data())) userAllowed = true;
        if (EqualSid(sid, systemSid)) systemAllowed = true;
    }
    EXPECT_TRUE(userAllowed);
    EXPECT_TRUE(systemAllowed);
}

int g_nFoldersEntered = 0;
void CountEntry(const char*) { ++g_nFoldersEntered; }

// A tree that cannot be emptied (a file in its deepest folder is held open)
// used to be entered again after every restart of the search: up to 20
// descents per level, 20^depth in all. Each folder is now entered once.
TEST_F(WorkFolder, AFolderThatCannotBeEmptiedIsEnteredOncePerPass) {
    MakeFolder(In("a"));
    MakeFolder(In("a\\b"));
    MakeFolder(In("a\\b\\c"));
    MakeFile(In("a\\b\\c\\held"), 0);
    MakeFile(In("a\\b\\loose"), 0);
    kesh::UniqueFile held(
        CreateFileA(In("a\\b\\c\\held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, held.get());
    g_nFoldersEntered = 0;
    kesh::g_pfnAfterFolderCheck = CountEntry;
    SweepFolder(0);
    kesh::g_pfnAfterFolderCheck = nullptr;
    held.reset();
    EXPECT_EQ(m_scratch, CurrentFolder());
    EXPECT_TRUE(Exists(In("a\\b\\c\\held")));
    EXPECT_FALSE(Exists(In("a\\b\\loose")));
    EXPECT_EQ(3, g_nFoldersEntered);
}

TEST_F(WorkFolder, ModeOneDeletesByDay) {
    MakeFile(In("two_days"), 2);
    MakeFile(In("ten_days"), 10);
    MakeFile(In("yesterday"), 1);
    MakeFile(In("today"), 0);
    // A recent sub-folder is not entered, whatever it holds.
    MakeFolder(In("recent"));
    MakeFile(In("recent\\old_inside"), 30);
    SetTime(In("recent"), DaysAgo(0));
    // An old sub-folder is entered and emptied; a recent file keeps it.
    MakeFolder(In("old"));
    MakeFile(In("old\\old_inside"), 30);
    MakeFile(In("old\\new_inside"), 0);
    SetTime(In("old"), DaysAgo(5));
    // An old, fully old sub-folder goes entirely.
    MakeFolder(In("gone"));
    MakeFile(In("gone\\a"), 9);
    SetTime(In("gone"), DaysAgo(9));

    SweepFolder(1);

    EXPECT_EQ(m_scratch, CurrentFolder());
    EXPECT_FALSE(Exists(In("two_days")));
    EXPECT_FALSE(Exists(In("ten_days")));
    EXPECT_TRUE(Exists(In("yesterday")));
    EXPECT_TRUE(Exists(In("today")));
    EXPECT_TRUE(Exists(In("recent\\old_inside")));
    EXPECT_FALSE(Exists(In("old\\old_inside")));
    EXPECT_TRUE(Exists(In("old\\new_inside")));
    EXPECT_FALSE(Exists(In("gone")));
}

TEST_F(WorkFolder, ModeZeroDescendsAtMostTwentyTimesPerLevel) {
    for (int i = 0; i < 25; ++i) {
        char name[32];
        wsprintfA(name, "sub%02d", i);
        MakeFolder(In(name));
        MakeFile(In(std::string(name) + "\\file"), 0);
    }
    SweepFolder(0);
    EXPECT_EQ(m_scratch, CurrentFolder());
    int left = 0;
    for (int i = 0; i < 25; ++i) {
        char name[32];
        wsprintfA(name, "sub%02d", i);
        if (Exists(In(name))) {
            ++left;
            EXPECT_TRUE(Exists(In(std::string(name) + "\\file"))) << "a folder left must be one never reached";
        }
    }
    EXPECT_EQ(5, left);
}

TEST_F(WorkFolder, ModeZeroEmptiesNestedFolders) {
    MakeFolder(In("a"));
    MakeFolder(In("a\\b"));
    MakeFile(In("a\\b\\c"), 0);
    MakeFile(In("a\\d"), 0);
    MakeFile(In("e"), 0);
    SweepFolder(0);
    EXPECT_FALSE(Exists(In("a")));
    EXPECT_FALSE(Exists(In("e")));
    EXPECT_EQ(m_scratch, CurrentFolder());
}

TEST_F(WorkFolder, StaleWalkWithoutKeshdataVisitsUntilTheFirstGap) {
    for (const char* name : {"keshdata2", "keshdata3", "keshdata5"}) {
        MakeFolder(In(name));
        MakeFile(In(std::string(name) + "\\old"), 3);
    }
    RemoveStaleWorkFolders();
    EXPECT_EQ(m_scratch, CurrentFolder());
    EXPECT_FALSE(Exists(In("keshdata2")));
    EXPECT_FALSE(Exists(In("keshdata3")));
    EXPECT_TRUE(Exists(In("keshdata5\\old")));  // after the gap at keshdata4
}

TEST_F(WorkFolder, StaleWalkStopsAtAMissingSecondName) {
    for (const char* name : {"keshdata", "keshdata3"}) {
        MakeFolder(In(name));
        MakeFile(In(std::string(name) + "\\old"), 3);
    }
    RemoveStaleWorkFolders();
    EXPECT_FALSE(Exists(In("keshdata")));
    EXPECT_TRUE(Exists(In("keshdata3\\old")));  // never visited
}

TEST_F(WorkFolder, StaleWorkFolderWithARecentFileStays) {
    MakeFolder(In("keshdata"));
    MakeFile(In("keshdata\\old"), 4);
    MakeFile(In("keshdata\\recent"), 0);
    MakeFolder(In("keshdata2"));
    MakeFile(In("keshdata2\\old"), 4);
    RemoveStaleWorkFolders();
    EXPECT_FALSE(Exists(In("keshdata\\old")));
    EXPECT_TRUE(Exists(In("keshdata\\recent")));
    EXPECT_FALSE(Exists(In("keshdata2")));
}

// The link is made from Linux before the test runs (a Linux symbolic link to
// a folder shows under Wine as a reparse point); see tests/launcher/CMakeLists.txt.
TEST(WorkFolderLinks, SweepNeverEntersALink) {
    char scratch[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("KESH_LINK_SCRATCH", scratch, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "run through ctest, which plants the link";
    const std::string root = scratch;
    const std::string home = CurrentFolder();
    ASSERT_TRUE(Exists(root + "\\victim\\precious"));
    const DWORD attributes = GetFileAttributesA((root + "\\temp\\keshdata\\link").c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    ASSERT_NE(0u, attributes & FILE_ATTRIBUTE_REPARSE_POINT);

    // Everything old: the file behind the link, the link's folder, the work folder.
    SetTime(root + "\\victim\\precious", DaysAgo(30));
    SetTime(root + "\\victim", DaysAgo(30));
    MakeFile(root + "\\temp\\keshdata\\old", 30);
    SetTime(root + "\\temp\\keshdata", DaysAgo(30));
    g_llReferenceDay = kesh::DayNumber(NowSeconds());

    ASSERT_TRUE(SetCurrentDirectoryA((root + "\\temp").c_str()));
    RemoveStaleWorkFolders();
    SetCurrentDirectoryA(home.c_str());

    EXPECT_TRUE(Exists(root + "\\victim\\precious"));
    EXPECT_FALSE(Exists(root + "\\temp\\keshdata\\old"));
}

// The folder a sweep has just checked is swapped for a link to somewhere
// outside (plant_link.sh renames it away from Linux and puts a link in its
// place) before the sweep enters it: the sweep must notice and touch nothing.
struct Swap {
    std::string name;     // the folder name at which the swap happens
    std::string request;  // asks the Linux side for the swap
    std::string done;     // the Linux side's answer
    bool made = false;
};
Swap* g_pSwap = nullptr;

void SwapForLink(const char* name) {
    if (g_pSwap == nullptr || g_pSwap->made || lstrcmpiA(name, g_pSwap->name.c_str()) != 0) return;
    // The file's existence is the request: made and closed at once.
    if (!kesh::UniqueFile(CreateFileA(g_pSwap->request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)))
        return;
    // A guard against a swapper that never answers, not a measure of speed.
    for (int i = 0; i < 2000 && !g_pSwap->made; ++i) {
        g_pSwap->made = GetFileAttributesA(g_pSwap->done.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!g_pSwap->made) Sleep(10);
    }
}

TEST(WorkFolderLinks, FolderSwappedForALinkAfterItsCheckIsNotEntered) {
    char scratch[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("KESH_LINK_SCRATCH", scratch, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "run through ctest, which plants the links";
    const std::string root = scratch;
    const std::string home = CurrentFolder();
    struct Case {
        const char* why;
        const char* level;  // names the victim and the swap in plant_link.sh
        const char* swapped;
    };
    const Case cases[] = {
        {"a sub-folder inside a stale work folder", "sub", "sub"},
        {"a stale work folder itself", "stale", "keshdata2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A temp folder of its own: the link left in it cannot be removed under Wine.
        const std::string temp = root + "\\temp_" + c.level;
        const std::string victim = root + "\\victim_" + c.level;
        ASSERT_TRUE(Exists(victim + "\\precious"));
        SetTime(victim + "\\precious", DaysAgo(30));
        SetTime(victim, DaysAgo(30));
        MakeFolder(temp);
        MakeFolder(temp + "\\keshdata");
        MakeFolder(temp + "\\keshdata\\sub");
        MakeFile(temp + "\\keshdata\\sub\\old", 30);
        SetTime(temp + "\\keshdata\\sub", DaysAgo(30));
        MakeFolder(temp + "\\keshdata2");
        MakeFile(temp + "\\keshdata2\\old", 30);
        SetTime(temp + "\\keshdata2", DaysAgo(30));
        SetTime(temp + "\\keshdata", DaysAgo(30));
        g_llReferenceDay = kesh::DayNumber(NowSeconds());

        Swap swap{c.swapped, root + "\\request_" + c.level, root + "\\done_" + c.level};
        g_pSwap = &swap;
        kesh::g_pfnAfterFolderCheck = SwapForLink;
        ASSERT_TRUE(SetCurrentDirectoryA(temp.c_str()));
        RemoveStaleWorkFolders();
        SetCurrentDirectoryA(home.c_str());
        kesh::g_pfnAfterFolderCheck = nullptr;
        g_pSwap = nullptr;

        EXPECT_TRUE(swap.made) << "the swap must have happened for the case to mean anything";
        EXPECT_TRUE(Exists(victim + "\\precious")) << "a file outside the temp folder was deleted";
    }
}

}  // namespace
