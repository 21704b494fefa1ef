/*
 * Finds or counts the log lines that start with a prefix: FindLine gives the first match at or
 * after an index, and CountLines counts every match.
 */
#include "testkit/log_lines.h"

namespace kesh::testkit {

namespace {
bool StartsWith(const std::string& line, const std::string& prefix) {
    // Only the line's first prefix.size() characters are compared; a shorter line does not match,
    // and an empty prefix matches every line.
    return line.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from) {
    // A negative from starts at 0; a from past the last line gives -1.
    for (int i = from < 0 ? 0 : from; i < static_cast<int>(lines.size()); ++i) {
        if (StartsWith(lines[i], prefix)) return i;
    }
    return -1;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : lines) count += StartsWith(line, prefix) ? 1 : 0;
    return count;
}

}  // namespace kesh::testkit
