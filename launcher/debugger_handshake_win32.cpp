/*
 * Answers a debugger's request for the shared record's address. It looks for a mutex and a file
 * mapping whose names derive from the program's path, checks that the mapping holds the expected
 * request text, and then writes the record's address into the mapping. It then shows a message box
 * and waits to take the mutex. When the mutex does not exist, nothing else is opened.
 */
#include "launcher/debugger_handshake_win32.h"

#include <windows.h>

#include <string>

#include "common/unique_any_win32.h"
#include "image/core_interface.h"
#include "image/exe_block.h"
#include "launcher/handshake_names.h"
#include "launcher/settings.h"

namespace {

constexpr char kHandshakeCaption[] =
    "Kesh App has deposited the glob struct in the filemap as a DWORD, and now wants to OWN this "
    "mutex...give it to me!";
constexpr DWORD kMutexWaitMs = 5000;

using kesh::UniqueKernelObject;
using kesh::UniqueMappedView;

// The debugger's text, read no further than the view reaches.
std::string ReadRequest(const char* mappingName) {
    UniqueKernelObject mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, mappingName));
    if (!mapping) return std::string();
    UniqueMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return std::string();
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(view.get(), &region, sizeof region) == 0) return std::string();
    // The read is bounded by the size of the mapped region, so it cannot pass the view's end.
    return kesh::ReadHandshakeText(static_cast<const uint8_t*>(view.get()), region.RegionSize);
}

void DepositGlobStructAddress(const char* mappingName) {
    // Given the name of a mapping that already exists, CreateFileMappingA opens that mapping
    // instead of making a new one. Only its first 4 bytes are mapped here.
    UniqueKernelObject mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, mappingName));
    if (!mapping) return;
    UniqueMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 4));
    if (!view) return;
    *static_cast<volatile DWORD*>(view.get()) = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_pGlobStruct));
}

}  // namespace

void DebuggerHandshake() {
    // A null path becomes an empty string, so both names can still be built.
    const char* exePath = g_ExeBlock.m_pExePath != nullptr ? g_ExeBlock.m_pExePath : "";
    const std::string mutexName = kesh::HandshakeObjectName(exePath, "(Mutex)");
    UniqueKernelObject mutex(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName.c_str()));
    if (!mutex) return;

    const std::string mappingName = kesh::HandshakeObjectName(exePath, "(FileMap)");
    // ReadRequest returns an empty string on any failure, which IsHandshakeRequest then judges.
    if (!kesh::IsHandshakeRequest(ReadRequest(mappingName.c_str()), kesh::settings::kDebuggerRequestWord)) return;

    DepositGlobStructAddress(mappingName.c_str());
    // The box blocks until it is dismissed, so the wait for the mutex starts only after that.
    MessageBoxA(nullptr, mutexName.c_str(), kHandshakeCaption, MB_OK);
    // Not released: once owned, the thread keeps the mutex until it ends.
    WaitForSingleObject(mutex.get(), kMutexWaitMs);
}
