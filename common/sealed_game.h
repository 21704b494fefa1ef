// Whether the game runs sealed: set by the pack's location from the seal
// before its integrity record (pack/integrity_record.h), read by the library
// search of the run and of the link. Portable.
#pragma once

namespace kesh {

// True once the pack that runs says the game is sealed: it runs only what
// it carries and the system's own libraries. No pack file beside the game,
// no library in the folder the game was started from, in the plug-in
// folders or beside the game stands in for one of its own.
inline bool g_bSealedGame = false;

}  // namespace kesh
