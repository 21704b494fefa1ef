/*
 * Asks Windows how many bytes are free to the calling user on the folder's disk, using the current
 * folder when none is named.
 */
#include <windows.h>

#include "tools/keshpack/system/disk_space.h"
#include "tools/keshpack/system/system_message_win32.h"

namespace kesh::keshpack {

bool FreeBytes(const std::string& folder, uint64_t& free) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(WideFromUtf8(folder.empty() ? "." : folder).c_str(), &available, nullptr, nullptr)) {
        return false;
    }
    free = available.QuadPart;
    return true;
}

}  // namespace kesh::keshpack
