#include "testkit/fake_debugger_win32.h"

#include <cstring>

#include "launcher/handshake_names.h"

namespace kesh::testkit {

FakeDebugger::FakeDebugger(const std::string& exePath, const std::string& text, uint32_t statedLength, bool holdMutex,
                           DWORD mappingSize)
    : mutexName(HandshakeObjectName(exePath.c_str(), "(Mutex)")),
      mappingName(HandshakeObjectName(exePath.c_str(), "(FileMap)")) {
    m_mutex = CreateMutexA(nullptr, holdMutex ? TRUE : FALSE, mutexName.c_str());
    m_holding = holdMutex && m_mutex != nullptr;
    m_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, mappingSize, mappingName.c_str());
    if (m_mapping == nullptr) return;
    m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (m_view == nullptr) return;
    std::memcpy(m_view, &statedLength, 4);
    const size_t room = mappingSize > 4 ? mappingSize - 4 : 0;
    std::memcpy(m_view + 4, text.data(), text.size() < room ? text.size() : room);
}

FakeDebugger::~FakeDebugger() {
    if (m_holding) ::ReleaseMutex(m_mutex);
    if (m_view != nullptr) UnmapViewOfFile(m_view);
    if (m_mapping != nullptr) CloseHandle(m_mapping);
    if (m_mutex != nullptr) CloseHandle(m_mutex);
}

uint32_t FakeDebugger::FirstWord() const {
    uint32_t word = 0;
    if (m_view != nullptr) std::memcpy(&word, m_view, 4);
    return word;
}

std::vector<uint8_t> FakeDebugger::Bytes(size_t count) const {
    if (m_view == nullptr) return {};
    return std::vector<uint8_t>(m_view + 4, m_view + 4 + count);
}

void FakeDebugger::ReleaseMutex() {
    if (m_holding) ::ReleaseMutex(m_mutex);
    m_holding = false;
}

bool SendHostWindowText(const std::string& windowName, const std::string& text) {
    HWND window = FindWindowA(windowName.c_str(), nullptr);
    if (window == nullptr) return false;
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return true;
}

}  // namespace kesh::testkit
