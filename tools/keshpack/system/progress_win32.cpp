// A console, not merely a character device: the C runtime's _isatty is true
// for NUL too, where a redrawn line would only be noise in a file.
#include <windows.h>

#include <iostream>

#include "tools/keshpack/system/progress.h"

namespace kesh::keshpack {

bool IsTerminal(const std::ostream& err) {
    DWORD mode = 0;
    return &err == &std::cerr && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace kesh::keshpack
