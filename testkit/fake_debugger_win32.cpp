/*
 * Creates the handshake's mutex and mapping under names taken from the executable path, writes a
 * length word and text into the mapping, and lets a test read back what the launcher left there.
 */
#include "testkit/fake_debugger_win32.h"

#include <cstring>

#include "launcher/handshake_names.h"

namespace kesh::testkit {

FakeDebugger::FakeDebugger(const std::string& exePath, const std::string& text, uint32_t statedLength, bool holdMutex,
                           DWORD mappingSize)
    : mutexName(HandshakeObjectName(exePath.c_str(), "(Mutex)")),
      mappingName(HandshakeObjectName(exePath.c_str(), "(FileMap)")) {
    m_mutex.reset(CreateMutexA(nullptr, holdMutex ? TRUE : FALSE, mutexName.c_str()));
    // The mutex counts as held only when ownership was asked for and a handle came back.
    m_holding = holdMutex && m_mutex;
    m_mapping.reset(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, mappingSize, mappingName.c_str()));
    if (!m_mapping) return;
    m_view.reset(MapViewOfFile(m_mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!m_view) return;
    uint8_t* view = static_cast<uint8_t*>(m_view.get());
    std::memcpy(view, &statedLength, 4);
    // The text goes after the 4-byte word and is cut at the mapping's end. With mappingSize 4096,
    // at most 4092 bytes go in, and a size of 4 or less writes no text.
    const size_t room = mappingSize > 4 ? mappingSize - 4 : 0;
    std::memcpy(view + 4, text.data(), text.size() < room ? text.size() : room);
}

// The owners close the view, the mapping and the mutex; a held mutex is
// released first, as its owning thread must.
FakeDebugger::~FakeDebugger() { ReleaseMutex(); }

uint32_t FakeDebugger::FirstWord() const {
    uint32_t word = 0;
    // Without a view the result is 0.
    if (m_view) std::memcpy(&word, View(), 4);
    return word;
}

std::vector<uint8_t> FakeDebugger::Bytes(size_t count) const {
    if (!m_view) return {};
    return std::vector<uint8_t>(View() + 4, View() + 4 + count);
}

void FakeDebugger::ReleaseMutex() {
    if (m_holding) ::ReleaseMutex(m_mutex.get());
    // Clearing the flag makes any later call do nothing, including the one from the destructor.
    m_holding = false;
}

bool SendHostWindowText(const std::string& windowName, const std::string& text) {
    // windowName is matched against the window class, and any title is accepted.
    HWND window = FindWindowA(windowName.c_str(), nullptr);
    if (window == nullptr) return false;
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return true;
}

}  // namespace kesh::testkit
