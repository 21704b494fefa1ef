// The characters a Windows file system cannot hold in a file or folder name.
// The launcher writes each entry under its name with the ANSI calls, which
// turn the name into UTF-16 first: the rules apply to the characters, not to
// the code page's bytes (a trail byte of a double-byte character may be any
// of these bytes and is harmless). Leaving the work folder and device names
// are the launcher's own rules (pack::StaysInFolder, pack::IsDeviceName).
#pragma once

#include <string>

namespace kesh::keshpack {

// Why the file system cannot hold the name, in words, or empty. text is the
// name as characters (UTF-8), "\" or "/" between its parts.
std::string FileSystemNameFault(const std::string& text);

}  // namespace kesh::keshpack
