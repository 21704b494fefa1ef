// The pack tool's commands, callable in-process (the tests) or from main.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kesh::keshpack {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // a check found faults, or a file could not be read or written
inline constexpr int kExitUsage = 2;     // the command line was wrong

// args without the program name, e.g. {"list", "game.exe"}.
int RunKeshpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kesh::keshpack
