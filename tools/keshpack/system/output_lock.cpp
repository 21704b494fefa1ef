/*
 * Makes and recognizes the hidden lock file name that sits beside a build's output.
 */
#include "tools/keshpack/system/output_lock.h"

namespace kesh::keshpack {

namespace {

const char kLockEnd[] = ".keshpack.lock";

}  // namespace

std::string LockFileName(const std::string& outputFileName) { return "." + outputFileName + kLockEnd; }

bool IsLockFileName(const std::string& fileName) {
    const std::string end = kLockEnd;
    // Requires a dot, at least one name character and the ending, so ".a.keshpack.lock" passes and
    // "..keshpack.lock" is one character short.
    return fileName.size() > end.size() + 1 && fileName[0] == '.' &&
           fileName.compare(fileName.size() - end.size(), end.size(), end) == 0;
}

}  // namespace kesh::keshpack
