// The export names of a Windows DLL, read from its bytes: enough for the pack
// tool to tell whether a library carried in a pack exports a function the
// program image names. Portable; never reads outside the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace kesh::keshpack {

enum class PeResult {
    Ok,
    NotAnImage,  // no MZ / PE signature
    Damaged,     // a header, section or export table that the bytes cannot hold
};

// Fills names with every exported name (an image without an export table has none).
PeResult ReadExportNames(const uint8_t* data, size_t size, std::set<std::string>& names);

}  // namespace kesh::keshpack
