// The core stand-in's copy of the work folder as the program finds it: at its
// first call the folder it was loaded from is copied whole, so a test can
// compare what extraction wrote with what the pack tool writes.
#pragma once

namespace kesh::standin {

// Copies the own module's folder, once, into the folder that the SNAPSHOT
// behaviour names; nothing when it is not set.
void SnapshotOwnFolderOnce();

}  // namespace kesh::standin
