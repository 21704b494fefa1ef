// How far a long build or extract is, on one line of a terminal, and the
// words for sizes and times that the line and the commands' summaries use.
// The line is drawn only on a terminal: a log or a pipe gets no redrawn
// line and no "\r", only what the command prints anyway.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

// True when err is the process's standard error and that is a terminal
// (a console on Windows). The tests' string streams never are.
bool IsTerminal(const std::ostream& err);

// "1023 bytes", "1.0 KiB", "812.3 MiB", "1.0 GiB".
std::string SizeText(uint64_t bytes);
// "3.4 s".
std::string SecondsText(std::chrono::steady_clock::duration elapsed);

// "412.0 MiB of 1.0 GiB (40 %), 6 s left", redrawn in place a few times a
// second once the work has run a second, and cleared at the end (or when
// the owner unwinds on an error, so that the error starts a clean line).
class Progress : public CopyListener {
public:
    // shown: the owner's choice (a terminal, and not --quiet).
    Progress(std::ostream& err, uint64_t total, bool shown);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Copied(uint64_t bytes) override;
    // Clears the line until the next redraw: another line can be printed.
    void Clear();

private:
    void Draw(std::chrono::steady_clock::time_point now);

    std::ostream& m_err;
    const uint64_t m_total;
    const bool m_shown;
    uint64_t m_done = 0;
    const std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    size_t m_drawnLength = 0;  // the characters on the line now; 0 when none
};

}  // namespace kesh::keshpack
