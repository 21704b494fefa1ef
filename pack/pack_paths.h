// Path cutting shared by the pack subsystem and the launch sequence. Both
// work in place on a zero-terminated path and turn every "/" they look at
// into "\"; index 0 is never looked at, so a leading separator stays.
#pragma once

namespace kesh::pack {

// Keeps the folder part with its trailing backslash ("a\b\c.txt" -> "a\b\");
// the empty string when there is no separator, or for a one-character path.
void CutPathToFolder(char* path);

// Keeps the last component ("C:\Games\game.exe" -> "game.exe"); a path
// without a separator (or of one character or none) is left as it is.
void CutPathToFileName(char* path);

}  // namespace kesh::pack
