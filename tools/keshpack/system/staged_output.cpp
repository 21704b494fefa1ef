#include "tools/keshpack/system/staged_output.h"

#include <filesystem>

#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

const char kStagingMark[] = ".keshpack-";
const char kStagingEnd[] = ".tmp";

std::string StagingPrefix(const fs::path& output) { return "." + output.filename().u8string() + kStagingMark; }

// The process id in a staging name of output, or false when name is not one.
bool StagingProcess(const std::string& name, const std::string& prefix, uint32_t& pid) {
    const std::string end = kStagingEnd;
    if (name.size() <= prefix.size() + end.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - end.size());
    if (digits.size() > 10) return false;
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return false;
    pid = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

std::string StagingPathFor(const std::string& output) {
    const fs::path path = fs::u8path(output);
    return (path.parent_path() / fs::u8path(StagingPrefix(path) + std::to_string(CurrentProcessId()) + kStagingEnd))
        .u8string();
}

void RemoveAbandonedStaging(const std::string& output) {
    const fs::path path = fs::u8path(output);
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string prefix = StagingPrefix(path);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        uint32_t pid = 0;
        if (!StagingProcess(it->path().filename().u8string(), prefix, pid)) continue;
        if (pid == CurrentProcessId() || ProcessIsRunning(pid)) continue;
        RemoveFileQuietly(it->path().u8string());
    }
}

}  // namespace kesh::keshpack
