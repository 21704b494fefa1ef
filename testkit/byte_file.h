// Test kit: whole files to and from memory, byte for byte (no line-end
// translation on any platform).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesh::testkit {

// False when the file cannot be opened or read whole; bytes then holds what
// was read.
bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes);
// Empty when the file cannot be read (as an empty file is).
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

// Replaces the file. False when it cannot be written whole.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteText(const std::string& path, const std::string& text);

// The file's lines without their line ends ("\n" or "\r\n"). Empty when the
// file cannot be read.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace kesh::testkit
