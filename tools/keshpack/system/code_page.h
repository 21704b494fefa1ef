// Entry names in the player's ANSI code page. The launcher opens its files
// with the ANSI interfaces, so a name must be stored in the code page of the
// machine that runs the game; the pack tool works in UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace kesh::keshpack {

inline constexpr uint32_t kDefaultCodePage = 1252;

// True when this system can convert to and from the code page.
bool IsCodePageKnown(uint32_t codePage);

// False when a character has no exact form in the code page (no best-fit
// substitute, no default character), or the text is not valid UTF-8.
bool EncodeToCodePage(const std::string& utf8, uint32_t codePage, std::string& encoded);

// False when the bytes are not valid in the code page.
bool DecodeFromCodePage(const std::string& encoded, uint32_t codePage, std::string& utf8);

// A name the launcher reads back as written: encoded, then split at every
// backslash or slash byte and lower-cased byte by byte as the launcher does,
// each part still decodes to the same characters. In a double-byte code
// page a trail byte can be a backslash or an ASCII capital, which would cut
// the name or change its character. Folder separators in utf8 are "\".
bool EncodeEntryName(const std::string& utf8, uint32_t codePage, std::string& encoded);

}  // namespace kesh::keshpack
