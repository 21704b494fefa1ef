// Portable rules of the debugger handshake: the object names derived from the
// executable's path, and how the debugger's request is read from its mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesh {

inline constexpr size_t kHandshakeNameCapacity = 512;

// base + suffix with every ':', '\' and '/' replaced by '_':
// C:\Games\my game.exe + "(Mutex)" gives C__Games_my game.exe(Mutex).
std::string HandshakeObjectName(const char* exePath, const char* suffix);

// The text in a debugger's mapping: the u32 length at offset 0, then that many
// bytes, cut at the first zero. A length running past the mapping is cut at
// the mapping's end; nothing beyond it is read.
std::string ReadHandshakeText(const uint8_t* view, size_t viewSize);

// Compared with the request word without regard to letter case.
bool IsHandshakeRequest(const std::string& text, const char* requestWord);

}  // namespace kesh
