// Portable rules of the work folder: its names, the day arithmetic of the
// stale-folder sweep, and the choice of a free name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kesh {

inline constexpr const char kWorkFolderBase[] = "keshdata";
// Names are "keshdata", then keshdata2 .. keshdata999998.
inline constexpr int kWorkFolderLastNumber = 999998;
// In the Windows folder's temp, which every user of the machine may write
// to, anyone can take the names in advance: the search for a free name, and
// the stale-folder walk, end at keshdata300 there, so that such names cost
// a few hundred tries instead of a million.
inline constexpr int kSharedTempLastNumber = 300;

// The last number of the names searched and walked.
constexpr int LastWorkFolderNumber(bool sharedTemp) {
    return sharedTemp ? kSharedTempLastNumber : kWorkFolderLastNumber;
}
inline constexpr size_t kPathCapacity = 260;

// The file by which a run marks its work folder as this launcher's. A name
// no pack entry is expected to have; an entry of that name would be written
// over it and would mark the folder just the same.
inline constexpr const char kRunMarkerName[] = "_keshrun.id";

// "keshdata" for number 1, else "keshdata" followed by the number ("%s%d").
void FormatWorkFolderName(int number, char* name, size_t capacity);

// Whole days since 1 January 1970 of a time in seconds; each division
// truncates toward zero, so a time of -1 (none) gives day 0.
int64_t DayNumber(int64_t seconds);

// Seconds since 1970 of a Windows file time (100 ns units since 1601), or -1
// when the entry carries no time (a file time of 0).
int64_t FileTimeToSeconds(uint64_t fileTime);

// The mode-1 rule: an entry is old when the reference day lies more than one
// day after the entry's day.
bool IsOldEntry(int64_t referenceDay, int64_t entrySeconds);

// How the name choice sees the file system. enterAndLeave: true when changing
// into the name succeeds (the change is undone at once); create: what trying
// to make a new folder of that name did.
enum class FolderCreation {
    Created,
    NameTaken,  // something of that name exists (a stray file, or another process's folder)
    Failed,     // any other reason: the folder that holds it refuses new entries
};
struct WorkFolderProbe {
    std::function<bool(const char* name)> enterAndLeave;
    std::function<FolderCreation(const char* name)> create;
};

enum class WorkFolderChoice {
    Made,            // name holds the folder this call created
    EveryNameTaken,  // name is empty
    CreationFailed,  // name holds the name whose creation failed
};

// Picks the first name that cannot be entered and whose folder this call
// creates. Only a name that can be entered, or whose creation finds it taken,
// is passed over: any other failure to create ends the search at once, since
// the next name would fail the same way (a temp folder nobody may write to
// would otherwise cost a million tries). No caller may go on to sweep a
// folder unless the result is Made.
WorkFolderChoice ChooseWorkFolderName(const WorkFolderProbe& probe, char* name, size_t capacity,
                                      int lastNumber = kWorkFolderLastNumber);

}  // namespace kesh
