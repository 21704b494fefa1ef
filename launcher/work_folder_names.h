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
inline constexpr size_t kPathCapacity = 260;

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
// into the name succeeds (the change is undone at once); create: true when a
// new folder of that name was made.
struct WorkFolderProbe {
    std::function<bool(const char* name)> enterAndLeave;
    std::function<bool(const char* name)> create;
};

// Picks the first name that cannot be entered and whose folder this call
// creates. A name that can be entered, or whose folder cannot be created (a
// stray file of that name, or a folder another process made first), counts
// as taken. Returns false with an empty name when every name is taken, so no
// caller can go on to sweep a folder that is not its own.
bool ChooseWorkFolderName(const WorkFolderProbe& probe, char* name, size_t capacity,
                          int lastNumber = kWorkFolderLastNumber);

}  // namespace kesh
