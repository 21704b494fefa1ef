// The name by which a player knows the game: what the file manager shows as
// its product name, else its description, else the executable's file name
// without ".exe". A game built without version details of its own carries
// the launcher's (launcher/own_version_strings.h), which name the launcher,
// not the game: they are passed over.
#pragma once

#include <windows.h>

#include <cstddef>

namespace kesh {

// From the version resource of the running executable (module), read through
// the system folder's version.dll, into name (capacity characters, cut to
// fit). An empty name when not even the file name can be read.
void GameName(HINSTANCE module, wchar_t* name, size_t capacity);

}  // namespace kesh
