// The benchmark's plain-copy peer: copies a folder tree with the calls any
// Windows program would use (CreateDirectoryA, CopyFileA), so the launcher's
// extraction can be set against the cost of just writing the same files.
//
//   bench_tree_copy SOURCE TARGET
//
// Exits with 1 when any folder or file could not be made.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/unique_any_win32.h"

namespace {

bool CopyTree(const std::string& source, const std::string& target) {
    if (!CreateDirectoryA(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "cannot make %s (error %lu)\n", target.c_str(), GetLastError());
        return false;
    }
    WIN32_FIND_DATAA found;
    kesh::UniqueFindHandle search(FindFirstFileA((source + "\\*").c_str(), &found));
    if (!search) return true;
    bool ok = true;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string from = source + "\\" + name;
        const std::string to = target + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = CopyTree(from, to) && ok;
        } else if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
            std::fprintf(stderr, "cannot copy %s (error %lu)\n", from.c_str(), GetLastError());
            ok = false;
        }
    } while (FindNextFileA(search.get(), &found));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_tree_copy SOURCE TARGET\n");
        return 2;
    }
    return CopyTree(argv[1], argv[2]) ? 0 : 1;
}
