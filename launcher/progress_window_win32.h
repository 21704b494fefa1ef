// The window a player sees while a large game prepares: without it, several
// seconds pass between the double-click and the game's own window with
// nothing on screen, and players start the game again.
//
// It appears only when the work is still going kShowAfterMs after the run
// started, so a game that prepares sooner shows nothing. It shows what is
// being done to the game ("Preparing <game>…") as its title and in its text,
// the game's icon (group 101), a bar over the bytes of the pack and a Cancel
// button; it repaints at least four times a second and dispatches the
// thread's messages between pieces, so that it never stops responding.
// Cancel, Escape or closing it stops the work: the pack operation takes back
// what it made and the run ends.
//
// While the game prepares it is the game's only window, and another program
// looks for the hidden host window by its name (the exe's file name without
// ".exe", often the game's name too) to hand it a number. So its title is
// never that name, its class name is one no file can have, and a text sent
// to it is refused, not shown. A WM_QUIT posted to the thread meanwhile is
// kept and posted again once the work is over, for the game's own loop:
// taken back at once, it would come before the player's input every time.
//
// A window class of its own, made only when the window is first shown; no
// manifest or process-wide setting changes for it (DPI awareness, for one,
// stays the game's), and it draws its bar with GDI, so nothing beyond the
// system's known libraries is loaded.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/progress.h"

namespace kesh {

class ProgressWindow final : public Progress {
public:
    static constexpr DWORD kShowAfterMs = 500;
    static constexpr DWORD kRepaintMs = 100;

    // startTick: GetTickCount() when the run started.
    ProgressWindow(HINSTANCE instance, DWORD startTick);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // The media are being exported rather than the game prepared.
    void SetExporting(bool exporting) { m_exporting = exporting; }

    void AddWork(uint64_t bytes) override { m_total += bytes; }
    bool Advance(uint64_t bytes) override;

    // The window goes, if it was shown; the work is over. A WM_QUIT that
    // arrived meanwhile is posted again, once.
    void Close();

private:
    bool Open();
    void Pump();
    void Repaint();
    unsigned Permille() const;
    void Paint(HWND window);
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    DWORD m_startTick;
    bool m_exporting = false;
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    bool m_cancelled = false;
    bool m_openFailed = false;
    // A WM_QUIT taken from the queue while the work went on, and its code.
    bool m_quitPending = false;
    int m_quitCode = 0;
    HWND m_window = nullptr;
    HWND m_percent = nullptr;
    HICON m_icon = nullptr;
    HICON m_smallIcon = nullptr;
    DWORD m_lastRepaint = 0;
    unsigned m_shownPermille = 0;
    RECT m_bar = {};
};

}  // namespace kesh
