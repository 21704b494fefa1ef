// Whether the plug-in folders beside the work folder may be searched.
//
// "..\plugins-user\" and "..\plugins-licensed\" lie in the folder that holds
// the work folder, TEMP. Whoever can write there can put a plug-in or a model
// converter into every game that lists it without carrying it, and run code
// as the player. In the player's own TEMP that is the player, SYSTEM and the
// Administrators; a TEMP set to a folder such as C:\Temp, where every user
// may create files, is anyone's. The folders are searched only in the first.
#pragma once

#include <windows.h>

namespace kesh {

// True when the folder's owner, and every account that its access list
// allows to add, replace or remove what the folder holds, to remove the
// folder or to change who may, is the player, SYSTEM or the Administrators.
// False when the list cannot be read, for a null list (which allows
// everyone everything) and for an allowing entry of a kind not read here.
// Entries that deny are passed over: that can only make a private folder
// count as shared, never the other way round.
bool OnlyThePlayerMayWrite(const char* folder);

// The same judgement of an owner and an access list (null for none).
bool OnlyThePlayerMayWrite(PSID owner, PACL dacl);

}  // namespace kesh
