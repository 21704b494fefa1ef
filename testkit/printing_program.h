// The smallest game program that shows it ran: one statement that logs a line
// through the stand-in core's print export, then the program's exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesh::testkit {

// title: the window title; line: the text the core logs; statement: the line
// number the statement stores (what a runtime error would report).
std::vector<uint8_t> PrintingProgram(const std::string& title, const std::string& line, uint32_t statement);

}  // namespace kesh::testkit
