/*
 * Only the process's std::cerr, and only when descriptor 2 is a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "tools/keshpack/system/progress.h"

namespace kesh::keshpack {

bool IsTerminal(const std::ostream& err) { return &err == &std::cerr && ::isatty(STDERR_FILENO) == 1; }

}  // namespace kesh::keshpack
