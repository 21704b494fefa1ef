/*
 * Tracks copied bytes against a known total and redraws one status line in place on err. Copied
 * adds to the count and calls Draw only after the first-draw delay, and then at most every quarter
 * second. Each draw returns to the start of the line and pads over longer earlier text. Clear
 * blanks the line so other output can follow, and the destructor clears it too.
 */
#include "tools/keshpack/system/progress.h"

#include <cstdio>
#include <cstdlib>

namespace kesh::keshpack {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// A second by default: a short build shows nothing. The tests shorten it
// through KESHPACK_PROGRESS_AFTER_MS so that a small build draws its line;
// a game maker has no reason to set it.
Clock::duration FirstDrawAfter() {
    // Read once per process; text with trailing junk such as "12x" or a negative number falls back
    // to one second.
    static const Clock::duration after = [] {
        const char* text = std::getenv("KESHPACK_PROGRESS_AFTER_MS");
        char* end = nullptr;
        const long long ms = text != nullptr ? std::strtoll(text, &end, 10) : -1;
        const bool given = text != nullptr && *text != '\0' && *end == '\0' && ms >= 0;
        return given ? Clock::duration(std::chrono::milliseconds(ms)) : Clock::duration(std::chrono::seconds(1));
    }();
    return after;
}

std::string TimeLeftText(Clock::duration elapsed, uint64_t done, uint64_t total) {
    if (done == 0) return "time left unknown";
    // Projects the rate so far: 10 s elapsed with 40 of 100 bytes done gives 10 * 60 / 40 = 15 s
    // left.
    const double seconds =
        std::chrono::duration<double>(elapsed).count() * static_cast<double>(total - done) / static_cast<double>(done);
    const long long whole = static_cast<long long>(seconds + 0.5);
    if (whole < 100) return std::to_string(whole) + " s left";
    // Rounded to the nearest minute: 150 s gives (150 + 30) / 60 = 3 min.
    return std::to_string((whole + 30) / 60) + " min left";
}

}  // namespace

std::string SizeText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // 1023.95 and more would round to "1024.0": shown in the next unit.
    while (value >= 1023.95 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string SecondsText(Clock::duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(elapsed).count());
    return text;
}

Progress::Progress(std::ostream& err, uint64_t total, bool shown)
    : m_err(err), m_total(total), m_shown(shown && total != 0), m_start(Clock::now()) {}

Progress::~Progress() { Clear(); }

void Progress::Copied(uint64_t bytes) {
    m_done += bytes;
    if (!m_shown) return;
    const Clock::time_point now = Clock::now();
    if (now - m_start < FirstDrawAfter()) return;
    // Right after a Clear nothing is drawn, so the next call redraws without waiting.
    if (m_drawnLength != 0 && now - m_lastDraw < kRedrawEvery) return;
    Draw(now);
}

void Progress::Clear() {
    if (m_drawnLength == 0) return;
    m_err << '\r' << std::string(m_drawnLength, ' ') << '\r' << std::flush;
    m_drawnLength = 0;
}

void Progress::Draw(Clock::time_point now) {
    // Clamped so that copying past the total never shows more than 100 %.
    const uint64_t done = m_done < m_total ? m_done : m_total;
    std::string line = SizeText(done) + " of " + SizeText(m_total) + " (" + std::to_string(done * 100 / m_total) +
                       " %), " + TimeLeftText(now - m_start, done, m_total);
    // Spaces over what a longer line before left behind.
    const size_t length = line.size();
    if (length < m_drawnLength) line.append(m_drawnLength - length, ' ');
    m_err << '\r' << line << std::flush;
    m_drawnLength = line.size();
    m_lastDraw = now;
}

}  // namespace kesh::keshpack
