// The application manifest a game may carry as resource 1 of type
// RT_MANIFEST, which Windows reads before the program starts. keshpack
// writes one kind only: a request to run with the rights of whoever starts
// the game (asInvoker). It turns off Windows' installer detection, which
// asks for administrator rights to start a 32-bit program without such a
// request whose name holds "setup" or the like; it also turns off the file
// virtualization by which Windows lets such a program write beside itself
// under Program Files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesh::keshpack {

inline constexpr uint32_t kResourceManifest = 24;
// The manifest Windows reads for a program (CREATEPROCESS_MANIFEST_RESOURCE_ID).
inline constexpr uint32_t kProgramManifestName = 1;

// The manifest's bytes: UTF-8 XML.
std::vector<uint8_t> AsInvokerManifest();

// The level of the manifest's requestedExecutionLevel ("asInvoker",
// "requireAdministrator", ...); empty when it asks for none. Reads at most
// the bytes given.
std::string RequestedExecutionLevel(const std::vector<uint8_t>& manifest);

}  // namespace kesh::keshpack
