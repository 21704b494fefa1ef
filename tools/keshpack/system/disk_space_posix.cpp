#include <sys/statvfs.h>

#include "tools/keshpack/system/disk_space.h"

namespace kesh::keshpack {

bool FreeBytes(const std::string& folder, uint64_t& free) {
    struct statvfs info {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
    // f_bavail: what is left to a user who is not root.
    free = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return true;
}

}  // namespace kesh::keshpack
