/*
 * Shows a modal error box telling the player the game's files are damaged and to download it
 * again.
 */
#include "pack/damaged_game_box_win32.h"

#include <windows.h>

namespace kesh::pack {

void ShowDamagedGame() {
    MessageBoxA(nullptr,
                "The game's files are damaged or incomplete, so the game cannot start.\n\n"
                "Please download the game again.",
                "Error", MB_OK | MB_ICONERROR);
}

}  // namespace kesh::pack
