// Test kit: reads and closes a real message box, the way a player sees it.
//
// A box is modal: the thread that shows it waits inside MessageBoxA. The
// watcher runs on a thread of its own (or in another process), finds the box
// by its caption (window class "#32770"), reads its text and closes it with OK.
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace kesh::testkit {

struct SeenMessageBox {
    std::string caption;
    std::string text;      // as the ANSI code page shows it
    std::string textUtf8;  // every character, for a text the code page cannot hold
};

// Finds a top-level message box with this caption, in any process of the
// session. Null when there is none.
HWND FindMessageBox(const char* caption);

// The box's text (the static control 0xFFFF).
std::string ReadMessageBoxText(HWND box);
// The same read in UTF-16, given as UTF-8.
std::string ReadMessageBoxTextUtf8(HWND box);

// Presses OK.
void CloseMessageBox(HWND box);

// Waits up to timeoutMs for a box with the caption; reads and closes it.
// False when none appeared.
bool WaitReadAndClose(const char* caption, DWORD timeoutMs, SeenMessageBox& seen);

// Watches on its own thread for boxes with the caption while the code under
// test runs on the calling thread; every box seen is read and closed.
class MessageBoxWatcher {
public:
    explicit MessageBoxWatcher(const char* caption);
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    // Stops watching and returns every box seen, in order.
    std::vector<SeenMessageBox> Stop();

private:
    void Watch();

    std::string m_caption;
    volatile LONG m_stop = 0;
    std::vector<SeenMessageBox> m_seen;
    std::thread m_thread;
};

}  // namespace kesh::testkit
