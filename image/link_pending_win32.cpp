// Placeholder until linking lands: nothing is linked or run.
#include "image/exe_block.h"

bool CEXEBlock::Link(HINSTANCE, char**, char*) { return false; }
bool CEXEBlock::Run(bool linked) { return linked; }
DWORD CEXEBlock::FreeProgramData() { return 0; }
void CEXEBlock::UnloadLibraries() { FreeContents(); }
