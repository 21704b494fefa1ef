// The compressed game as keshpack made it before the block stream: the same
// pack as one zlib stream, for the benchmark's comparison. Native.
#pragma once

#include <string>

namespace kesh::bench {

// Reads plainGame (a game keshpack built without --compress, with its
// integrity record) and writes to out the same launcher and entries as a
// compressed game of the single zlib stream, made as keshpack's --compress
// made it (every core, level 9), with compressorDll as its first entry and a
// record of its own. False, with a word on standard error, when a file
// cannot be read or written or plainGame is no such game.
bool WriteStreamGame(const std::string& plainGame, const std::string& compressorDll, const std::string& out);

}  // namespace kesh::bench
