// A game is never lost to a build that stops halfway: the build writes
// beside its output under a staging name, ".NAME.keshpack-PID.tmp", and
// gives it the output's name only once it is complete and closed, so that
// the old game stays whole until the new one replaces it in one step.
// An error removes the staging file (the build's own cleanup); an interrupt
// (Ctrl+C, SIGTERM, SIGHUP, a console closed) removes it in its handler; a
// build killed outright leaves it, and the next build of the output removes
// it once the process its name tells of is gone.
#pragma once

#include <cstdint>
#include <string>

namespace kesh::keshpack {

// The staging path of output for this process, in the output's folder (a
// rename across file systems would be a copy, and not one step).
std::string StagingPathFor(const std::string& output);

// Best effort: staging files of output whose build process no longer runs
// are removed; those of running builds are left to them.
void RemoveAbandonedStaging(const std::string& output);

// While it lives, an interrupt removes the staging file before the process
// ends as the interrupt would have ended it. One at a time.
class StagingGuard {
public:
    explicit StagingGuard(const std::string& staging);
    ~StagingGuard();
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
};

// Gives the complete, closed staging file the output's name, replacing an
// old game in one step. Throws FileError naming the output.
void ReplaceOutput(const std::string& staging, const std::string& output);

// The system's side of the staging names.
uint32_t CurrentProcessId();
bool ProcessIsRunning(uint32_t pid);

}  // namespace kesh::keshpack
