// A game is never lost to a build that stops halfway, and a build never
// writes through a file that someone else put in its way.
//
// The build writes beside its output under a staging name,
// ".NAME.keshpack-PID-NONCE.tmp", and gives it the output's name only once it
// is complete and closed, so that the old game stays whole until the new one
// replaces it in one step. The output's folder may be one that others write
// to: NONCE (64 random bits) keeps them from placing a link or a file at the
// name beforehand, and the file is created fresh all the same (a name that
// is taken is retried under another, never opened). PID tells a later build
// whether the writer still runs.
//
// The new game takes the mode of the game it replaces, or that of a new
// program (executable, within the umask); on Windows the folder's inherited
// permissions. An error removes the staging file (the build's own cleanup);
// an interrupt (Ctrl+C, SIGTERM, SIGHUP, SIGPIPE, a console closed) removes
// it in its handler; a build killed outright leaves it, and the next build
// in that folder removes it once the process its name tells of is gone,
// whatever its output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

// ".NAME.keshpack-PID-NONCE.tmp" (NONCE in 16 hex digits) for the output's
// file name NAME.
std::string StagingFileName(const std::string& outputFileName, uint32_t pid, uint64_t nonce);

// The process id in a staging file name of any output, this tool's or the
// ".NAME.keshpack-PID.tmp" of earlier ones; false when the name is none.
bool StagingFileProcess(const std::string& fileName, uint32_t& pid);

// Best effort: the staging files in folder whose build process no longer
// runs, and the build locks that no build holds, are removed; those of
// running builds are left to them. Links are removed, never followed.
void RemoveAbandonedStaging(const std::string& folder);

// The processes of the other builds of output that are running, by their
// staging files in its folder.
std::vector<uint32_t> RunningBuildsOf(const std::string& output);

// While it lives, an interrupt removes the staging file and the build's lock
// (lockPath, empty when none) before the process ends as the interrupt would
// have ended it. One at a time.
class StagingGuard {
public:
    StagingGuard(const std::string& staging, const std::string& lockPath);
    ~StagingGuard();
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
};

// While it lives, the interrupts StagingGuard handles wait: one that comes
// while the staging file is made is handled once the guard is armed. Nothing
// to do where the system's interrupts reach a thread of their own.
class InterruptsDeferred {
public:
    InterruptsDeferred();
    ~InterruptsDeferred();
    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

private:
    uint64_t m_previous[16];  // the thread's signal mask before (POSIX)
};

// The staging file of one build, from its creation until it replaces the
// output (Commit) or, on any other way out, is removed.
class StagedOutput {
public:
    using NonceSource = std::function<uint64_t()>;

    // Creates the staging file fresh beside output, whose folder must exist;
    // a taken name is retried under another nonce from nonces. lockPath is
    // the build's OutputLock, which an interrupt removes too (empty: none).
    // FileError naming output when no staging file can be made.
    StagedOutput(const std::string& output, const std::string& lockPath,
                 const NonceSource& nonces = UnpredictableNumber);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    OutputFile& File() { return *m_file; }
    const std::string& StagingPath() const { return m_staging; }

    // Gives the complete game its mode, waits until it is on the disk, closes
    // it and puts it in the output's place. FileError naming the output.
    void Commit();

    // 64 bits from the system's random generator.
    static uint64_t UnpredictableNumber();

private:
    std::string m_output;
    std::string m_staging;
    uint32_t m_mode = 0;  // what ModeFor gave when the build began
    std::unique_ptr<OutputFile> m_file;
    std::unique_ptr<StagingGuard> m_guard;
    bool m_committed = false;
};

// The system's side of the staging files.
uint32_t CurrentProcessId();
bool ProcessIsRunning(uint32_t pid);
// The permission bits of a file that replaces output: those of output when
// it is a file, else those of a new program. 0 where the system has none.
uint32_t ModeFor(const std::string& output);
// Best effort where the system has no modes; FileError naming shownAs.
void GiveMode(OutputFile& file, uint32_t mode);
// Gives the complete, closed staging file the output's name, replacing an
// old game in one step. Throws FileError naming the output.
void ReplaceOutput(const std::string& staging, const std::string& output);

}  // namespace kesh::keshpack
