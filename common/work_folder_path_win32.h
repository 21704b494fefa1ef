// The full path of this run's work folder: formed by the launch sequence,
// read by extraction and removal. It lives below both so that neither reaches
// up into the other.
#pragma once

// Empty until the launch sequence has a work folder of its own; without
// one, nothing is extracted into or removed from a work folder.
inline char g_szWorkFolderPath[260] = "";

namespace kesh {

// True when the work folder lies in the Windows folder's "temp" (TEMP could
// not be used), which every user of the machine may write to: the plug-in
// folders beside the work folder are then anyone's, and are not searched.
inline bool g_bWorkFolderInSharedTemp = false;

}  // namespace kesh
