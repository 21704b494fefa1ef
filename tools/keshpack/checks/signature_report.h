// What verify says about a game's signature: whether the game carries a
// certificate table, and whether its pack lies inside the range that the
// signature covers. The signature itself is not checked here; signing tools
// do that (osslsigncode verify, signtool verify).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kesh::keshpack {

// One "signature:" line on out; a problem when the pack lies outside the signed range.
void ReportSignature(const std::string& path, std::ostream& out, std::vector<std::string>& problems);

}  // namespace kesh::keshpack
