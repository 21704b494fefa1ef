// The launcher's own version details. The resource script writes them into
// launcher.exe, and a game built without version details of its own keeps
// them: the game is never named after them.
#pragma once

#define KESH_OWN_PRODUCT_NAME "Kesh launcher"
#define KESH_OWN_FILE_DESCRIPTION "Kesh game launcher"
