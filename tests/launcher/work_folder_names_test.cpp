/*
 * Tests the pure helpers behind the launcher's work folder: the name for each number, the day of a
 * file time, the rule that marks an entry old, and the choice of a free name. ChooseWorkFolderName
 * sees the file system only through a WorkFolderProbe of two callbacks, one that tells whether a
 * name exists and one that tries to create it. FakeTemp builds such a probe over string sets, so
 * every outcome can be staged without touching disk. The search ends with Made, EveryNameTaken or
 * CreationFailed, and the name buffer shows how far it got.
 */
#include "launcher/work_folder_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kesh;

// Number 1 gives the bare base and every later number is appended in decimal, so 999998 still fits
// easily in a 260-byte buffer.
TEST(WorkFolderNames, NumberOneIsTheBareBaseThenDecimalSuffixes) {
    char name[260];
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "keshdata"}, {2, "keshdata2"}, {10, "keshdata10"}, {999998, "keshdata999998"}};
    for (const auto& [number, expected] : cases) {
        FormatWorkFolderName(number, name, sizeof name);
        EXPECT_EQ(expected, name) << number;
    }
}

// Division truncates toward zero, so -1 and 86399 both land in day 0 and only a whole negative day
// reaches -1. A file time of 0 maps to -1, the "no time" value. File times count 10,000,000 ticks
// a second, so 864000000000 ticks past the epoch give 86400.
TEST(WorkFolderNames, DayArithmeticTruncatesTowardZero) {
    EXPECT_EQ(0, DayNumber(-1));  // no time: day 0, always old
    EXPECT_EQ(0, DayNumber(86399));
    EXPECT_EQ(1, DayNumber(86400));
    EXPECT_EQ(-1, DayNumber(-86400));
    EXPECT_EQ(-1, FileTimeToSeconds(0));
    EXPECT_EQ(0, FileTimeToSeconds(116444736000000000ULL));  // 1970-01-01
    EXPECT_EQ(86400, FileTimeToSeconds(116444736000000000ULL + 864000000000ULL));
}

// An entry is old when its day is at most the reference day minus 2. The "no time" value -1 falls
// in day 0: with reference 20000 that is old, since 0 <= 19998, but with reference 0 it is not,
// since 0 > -2.
TEST(WorkFolderNames, ModeOneDeletesOnlyEntriesTwoDaysOrMoreBeforeTheReferenceDay) {
    const int64_t day = 86400;
    const int64_t reference = 20000;  // reference day D
    EXPECT_TRUE(IsOldEntry(reference, (reference - 2) * day));
    EXPECT_TRUE(IsOldEntry(reference, (reference - 2) * day + day - 1));  // last second of D-2
    EXPECT_FALSE(IsOldEntry(reference, (reference - 1) * day));
    EXPECT_FALSE(IsOldEntry(reference, reference * day));
    EXPECT_TRUE(IsOldEntry(reference, -1));  // no time
    EXPECT_FALSE(IsOldEntry(0, -1));         // reference day 0 deletes nothing
}

namespace {

// A fake file system: names that can be entered, names taken by something
// that is not a folder one can enter.
struct FakeTemp {
    // Names that exist and can be entered.
    std::set<std::string> folders;
    // Names whose creation reports NameTaken although they are not in folders, like a stray file.
    std::set<std::string> refuseCreate;
    // Each name created, in order, so a test can check that only one creation happened.
    std::vector<std::string> created;

    // Creation reports NameTaken for a refused or existing name; otherwise it adds the name to
    // folders, so later existence checks see it.
    WorkFolderProbe Probe() {
        return {[this](const char* n) { return folders.count(n) != 0; },
                [this](const char* n) {
                    if (refuseCreate.count(n) || folders.count(n)) return FolderCreation::NameTaken;
                    folders.insert(n);
                    created.push_back(n);
                    return FolderCreation::Created;
                }};
    }
};

}  // namespace

TEST(WorkFolderChoice, FirstFreeNameIsCreated) {
    struct Case {
        std::set<std::string> existing;
        std::set<std::string> refuse;  // e.g. a stray file of that name
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{}, {}, "keshdata"},
        {{"keshdata", "keshdata2"}, {}, "keshdata3"},
        {{"keshdata2"}, {}, "keshdata"},
        {{}, {"keshdata"}, "keshdata2"},             // a file named keshdata
        {{"keshdata"}, {"keshdata2"}, "keshdata3"},  // another process won the race
    };
    for (const auto& c : cases) {
        FakeTemp temp;
        temp.folders = c.existing;
        temp.refuseCreate = c.refuse;
        char name[260];
        EXPECT_EQ(WorkFolderChoice::Made, ChooseWorkFolderName(temp.Probe(), name, sizeof name));
        EXPECT_STREQ(c.expected, name);
        ASSERT_EQ(1u, temp.created.size());
        EXPECT_EQ(c.expected, temp.created[0]);
    }
}

// Every name reports as existing, so creation is never asked; its Failed answer would otherwise
// have ended the search as CreationFailed. The limit of 50 bounds the search, and a stale buffer
// comes back empty.
TEST(WorkFolderChoice, EveryNameTakenGivesNoFolderAndAnEmptyName) {
    FakeTemp temp;
    int asked = 0;
    WorkFolderProbe probe{[&](const char*) {
                              ++asked;
                              return true;
                          },
                          [&](const char*) { return FolderCreation::Failed; }};
    char name[260] = "stale";
    EXPECT_EQ(WorkFolderChoice::EveryNameTaken, ChooseWorkFolderName(probe, name, sizeof name, 50));
    EXPECT_STREQ("", name);
    EXPECT_EQ(50, asked);  // keshdata, keshdata2 .. keshdata50
}

// Existence always answers false, so each of the 7 names gets one creation attempt and each is
// refused as taken.
TEST(WorkFolderChoice, NamesTakenByOtherThingsAreAllSkipped) {
    int created = 0;
    WorkFolderProbe probe{[](const char*) { return false; },
                          [&](const char*) {
                              ++created;
                              return FolderCreation::NameTaken;
                          }};
    char name[260];
    EXPECT_EQ(WorkFolderChoice::EveryNameTaken, ChooseWorkFolderName(probe, name, sizeof name, 7));
    EXPECT_STREQ("", name);
    EXPECT_EQ(7, created);
}

// A temp folder that refuses every new entry (read-only, or no rights) fails
// the same way for every name: the first failure ends the search.
TEST(WorkFolderChoice, AFailureOtherThanATakenNameEndsTheSearchAtOnce) {
    // keshdata exists and is skipped without a creation attempt. The one attempt, on keshdata2,
    // fails, which stops the search and leaves that name in the buffer.
    int created = 0;
    WorkFolderProbe probe{[](const char* n) { return std::string(n) == "keshdata"; },
                          [&](const char*) {
                              ++created;
                              return FolderCreation::Failed;
                          }};
    char name[260];
    EXPECT_EQ(WorkFolderChoice::CreationFailed, ChooseWorkFolderName(probe, name, sizeof name));
    EXPECT_STREQ("keshdata2", name);
    EXPECT_EQ(1, created);
}
