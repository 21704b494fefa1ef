// The real probe platform with chosen system files made unreadable, and one
// that counts every platform call: seams for running the real gate and probe
// against Wine's own provider and files.
#pragma once

#include <string>
#include <vector>

#include "directx/directx_platform.h"

namespace kesh::test {

// Real operations, except that reading the version of a file whose name (the
// part after the last backslash, any letter case) is listed fails.
DirectXPlatform RealPlatformHiding(std::vector<std::string> hiddenFiles);

// Real operations that count how often any of them was called.
DirectXPlatform CountingRealPlatform(int* calls);

}  // namespace kesh::test
