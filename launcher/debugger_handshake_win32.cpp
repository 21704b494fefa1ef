#include "launcher/debugger_handshake_win32.h"

#include <windows.h>

#include <string>

#include "image/core_interface.h"
#include "image/exe_block.h"
#include "launcher/handshake_names.h"
#include "launcher/settings.h"

namespace {

constexpr char kHandshakeCaption[] =
    "Kesh App has deposited the glob struct in the filemap as a DWORD, and now wants to OWN this "
    "mutex...give it to me!";
constexpr DWORD kMutexWaitMs = 5000;

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE h) : m_h(h) {}
    ~OwnedHandle() {
        if (m_h != nullptr) CloseHandle(m_h);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};

class MappedView {
public:
    explicit MappedView(void* view) : m_view(view) {}
    ~MappedView() {
        if (m_view != nullptr) UnmapViewOfFile(m_view);
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    void* get() const { return m_view; }

private:
    void* m_view;
};

// The debugger's text, read no further than the view reaches.
std::string ReadRequest(const char* mappingName) {
    OwnedHandle mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, mappingName));
    if (mapping.get() == nullptr) return std::string();
    MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (view.get() == nullptr) return std::string();
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(view.get(), &region, sizeof region) == 0) return std::string();
    return kesh::ReadHandshakeText(static_cast<const uint8_t*>(view.get()), region.RegionSize);
}

void DepositGlobStructAddress(const char* mappingName) {
    OwnedHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, mappingName));
    if (mapping.get() == nullptr) return;
    MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 4));
    if (view.get() == nullptr) return;
    *static_cast<volatile DWORD*>(view.get()) = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_pGlobStruct));
}

}  // namespace

void DebuggerHandshake() {
    const char* exePath = g_ExeBlock.m_pExePath != nullptr ? g_ExeBlock.m_pExePath : "";
    const std::string mutexName = kesh::HandshakeObjectName(exePath, "(Mutex)");
    OwnedHandle mutex(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName.c_str()));
    if (mutex.get() == nullptr) return;

    const std::string mappingName = kesh::HandshakeObjectName(exePath, "(FileMap)");
    if (!kesh::IsHandshakeRequest(ReadRequest(mappingName.c_str()), kesh::settings::kDebuggerRequestWord)) return;

    DepositGlobStructAddress(mappingName.c_str());
    MessageBoxA(nullptr, mutexName.c_str(), kHandshakeCaption, MB_OK);
    // Not released: once owned, the thread keeps the mutex until it ends.
    WaitForSingleObject(mutex.get(), kMutexWaitMs);
}
