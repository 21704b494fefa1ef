// Where build is asked to write the game: a path that can only fail once the
// game is written (a folder in the game's place, a folder that does not
// exist) is answered before anything is read, with what to type instead.
#pragma once

#include <string>

namespace kesh::keshpack {

// Why output cannot take the game, with what to do, or empty. example is
// the file name that the answer suggests (MyGame.exe, MyGame.pck).
std::string OutputPathFault(const std::string& output, const std::string& example);

// The answer to a folder that refuses the game: the folder, the system's
// reason and what to do.
std::string FolderNotWritableText(const std::string& output, const std::string& reason);

}  // namespace kesh::keshpack
