// What the front of a game must be: the launcher, a 32-bit Windows GUI
// program (PE32, i386, not a DLL). build refuses any other file as
// --launcher and verify reports a game whose front is another, by this one
// rule. Only the headers are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesh::keshpack {

// Enough of a file's start to hold the headers of any program linked as the
// launcher is.
inline constexpr size_t kLauncherHeaderBytes = 64 * 1024;

// Why the bytes (a file's start) are not a launcher, e.g. "is a PNG picture,
// not a Windows program"; empty when they are.
std::string LauncherFault(const uint8_t* data, size_t size);

}  // namespace kesh::keshpack
