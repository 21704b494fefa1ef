// Test kit: finding lines in a log that the stand-ins or a tool wrote, one
// record a line, each starting with what it records.
#pragma once

#include <string>
#include <vector>

namespace kesh::testkit {

// Index of the first line at or after from that starts with prefix, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0);
// Number of lines that start with prefix.
int CountLines(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace kesh::testkit
