// The room left on the disk that holds a folder, so that a build that
// cannot fit says so, with both figures, before it writes a single byte.
#pragma once

#include <cstdint>
#include <string>

namespace kesh::keshpack {

// The bytes this user may still write below folder; false when the system
// does not say.
bool FreeBytes(const std::string& folder, uint64_t& free);

}  // namespace kesh::keshpack
