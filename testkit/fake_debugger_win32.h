// Test kit: plays the debugger of the handshake. It creates the named mutex
// and file mapping that the launcher looks for, writes a request into the
// mapping, and afterwards reads back the address that the launcher deposited.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_any_win32.h"

namespace kesh::testkit {

class FakeDebugger {
public:
    // exePath: the game executable's full path as the launcher will see it.
    // text/statedLength: what goes into the mapping after the length word.
    FakeDebugger(const std::string& exePath, const std::string& text, uint32_t statedLength, bool holdMutex = false,
                 DWORD mappingSize = 4096);
    ~FakeDebugger();
    FakeDebugger(const FakeDebugger&) = delete;
    FakeDebugger& operator=(const FakeDebugger&) = delete;

    bool Ready() const { return m_mutex && m_mapping && m_view; }
    // The first 4 bytes of the mapping: the address once the launcher wrote it.
    uint32_t FirstWord() const;
    // Bytes after the first word, as they now stand.
    std::vector<uint8_t> Bytes(size_t count) const;
    void ReleaseMutex();

    std::string mutexName;
    std::string mappingName;

private:
    const uint8_t* View() const { return static_cast<const uint8_t*>(m_view.get()); }

    // Closed in the reverse order of these lines: the view before its mapping.
    UniqueKernelObject m_mutex;
    UniqueKernelObject m_mapping;
    UniqueMappedView m_view;
    bool m_holding = false;
};

// Hands the host window of a running launcher its text, as the sender
// program would. False when no window of that class exists.
bool SendHostWindowText(const std::string& windowName, const std::string& text);

}  // namespace kesh::testkit
