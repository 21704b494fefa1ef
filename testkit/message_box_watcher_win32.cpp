/*
 * Finds dialog-class windows by caption, reads the text of control 0xFFFF in ANSI and in UTF-16,
 * and closes a box by posting IDOK. WaitReadAndClose polls every 50 ms until its timeout, then
 * waits for the closed box to go. MessageBoxWatcher's thread repeats this with 100 ms searches
 * until Stop sets m_stop. Stop joins the thread before it returns m_seen, so the vector is read
 * only after the thread has ended.
 */
#include "testkit/message_box_watcher_win32.h"

namespace kesh::testkit {

namespace {
constexpr DWORD kCloseWaitMs = 30000;
}

HWND FindMessageBox(const char* caption) { return FindWindowA("#32770", caption); }

std::string ReadMessageBoxText(HWND box) {
    char text[4096] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

std::string ReadMessageBoxTextUtf8(HWND box) {
    wchar_t text[4096] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 4096);
    // Each UTF-16 unit becomes at most three UTF-8 bytes, so four bytes per unit always fit.
    char utf8[4 * 4096] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

// Posting does not wait for the box's thread to handle the press.
void CloseMessageBox(HWND box) { PostMessageA(box, WM_COMMAND, IDOK, 0); }

bool WaitReadAndClose(const char* caption, DWORD timeoutMs, SeenMessageBox& seen) {
    const DWORD start = GetTickCount();
    for (;;) {
        HWND box = FindMessageBox(caption);
        if (box != nullptr) {
            seen.caption = caption;
            seen.text = ReadMessageBoxText(box);
            seen.textUtf8 = ReadMessageBoxTextUtf8(box);
            CloseMessageBox(box);
            // Wait until it is gone, so that the next search cannot find it
            // again. Closing is not bounded by the search's timeout: under a
            // slow (emulated) Wine it can take longer than a short search.
            const DWORD closing = GetTickCount();
            while (IsWindow(box) && GetTickCount() - closing < kCloseWaitMs) Sleep(20);
            return true;
        }
        // Unsigned subtraction stays right across GetTickCount's wraparound; a timeout of 0 gives
        // exactly one search.
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(50);
    }
}

// m_thread is the last member declared, so m_caption, m_stop and m_seen exist before Watch starts.
MessageBoxWatcher::MessageBoxWatcher(const char* caption) : m_caption(caption), m_thread([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    // After Stop the thread is no longer joinable, so Stop runs here only when the owner never
    // called it.
    if (m_thread.joinable()) Stop();
}

std::vector<SeenMessageBox> MessageBoxWatcher::Stop() {
    InterlockedExchange(&m_stop, 1);
    if (m_thread.joinable()) m_thread.join();
    return m_seen;
}

void MessageBoxWatcher::Watch() {
    // A compare-exchange of 0 with 0 never changes m_stop; it serves as an atomic read.
    while (InterlockedCompareExchange(&m_stop, 0, 0) == 0) {
        SeenMessageBox seen;
        if (WaitReadAndClose(m_caption.c_str(), 100, seen)) m_seen.push_back(seen);
    }
}

}  // namespace kesh::testkit
