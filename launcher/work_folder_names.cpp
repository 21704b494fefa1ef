/*
 * Builds the work folder names, turns Windows file times into day numbers for the age rule, and
 * tries numbers from 1 upward until a probe creates a folder.
 */
#include "launcher/work_folder_names.h"

#include "common/text_format.h"

namespace kesh {

void FormatWorkFolderName(int number, char* name, size_t capacity) {
    if (number <= 1)
        FormatText(name, capacity, "%s", kWorkFolderBase);
    else
        FormatText(name, capacity, "%s%d", kWorkFolderBase, number);
}

int64_t DayNumber(int64_t seconds) { return seconds / 60 / 60 / 24; }

int64_t FileTimeToSeconds(uint64_t fileTime) {
    if (fileTime == 0) return -1;
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
    return static_cast<int64_t>(fileTime / 10000000ULL) - INT64_C(11644473600);
}

// For example, with reference day 100, an entry of day 98 is old (100 − 98 = 2), and one of day 99
// is not.
bool IsOldEntry(int64_t referenceDay, int64_t entrySeconds) { return referenceDay - DayNumber(entrySeconds) > 1; }

WorkFolderChoice ChooseWorkFolderName(const WorkFolderProbe& probe, char* name, size_t capacity, int lastNumber) {
    for (int number = 1; number <= lastNumber; ++number) {
        FormatWorkFolderName(number, name, capacity);
        // A name that can be entered is in use, so no creation is tried for it.
        if (probe.enterAndLeave(name)) continue;
        switch (probe.create(name)) {
            case FolderCreation::Created: return WorkFolderChoice::Made;
            case FolderCreation::NameTaken: continue;
            case FolderCreation::Failed: return WorkFolderChoice::CreationFailed;
        }
    }
    // Every number up to lastNumber was passed over; with a capacity of 0, name is not written.
    if (capacity > 0) name[0] = '\0';
    return WorkFolderChoice::EveryNameTaken;
}

}  // namespace kesh
