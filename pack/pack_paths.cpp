#include "pack/pack_paths.h"

#include <cstring>

namespace kesh::pack {

namespace {

// Scans from the end down to index 1, turning "/" into "\"; returns the
// highest index that holds "\", or 0 when there is none.
size_t NormaliseAndFindLastSeparator(char* path, size_t length) {
    size_t last = 0;
    for (size_t i = length; i-- > 1;) {
        if (path[i] == '/') path[i] = '\\';
        if (path[i] == '\\' && last == 0) last = i;
    }
    return last;
}

}  // namespace

void CutPathToFolder(char* path) {
    const size_t length = std::strlen(path);
    if (length <= 1) {
        path[0] = '\0';
        return;
    }
    const size_t last = NormaliseAndFindLastSeparator(path, length);
    path[last == 0 ? 0 : last + 1] = '\0';
}

void CutPathToFileName(char* path) {
    const size_t length = std::strlen(path);
    if (length <= 1) return;
    const size_t last = NormaliseAndFindLastSeparator(path, length);
    if (last == 0) return;
    std::memmove(path, path + last + 1, length - last);
}

}  // namespace kesh::pack
