// The box for a game whose files are damaged or incomplete: the pack that
// does not match its record, the program image that cannot be loaded. The
// player can only fetch the game again.
#pragma once

namespace kesh::pack {

// Caption "Error"; returns when the player closes the box.
void ShowDamagedGame();

}  // namespace kesh::pack
