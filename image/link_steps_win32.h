// The halves of CEXEBlock::Link and what they share. Both halves run on the
// process's one thread and leave the work folder current; FinishLink returns
// to the start folder.
#pragma once

#include <windows.h>

#include "image/exe_block.h"

namespace kesh {

// Libraries, GlobStruct, wiring, construction, display. True when the
// reference stage may run.
bool LinkLibraries(CEXEBlock& block, HINSTANCE instance, char** errorText, char* commandLine);

// Spaces, resolution, patching; sets the linked flag. True when every
// reference resolved and the code was patched.
bool LinkReferences(CEXEBlock& block, char** errorText);

// Always run last: publishes the code block's start and makes the start folder current.
void FinishLink(CEXEBlock& block);

// Writes a message into the caller's error text, allocating its
// kErrorTextSize bytes when the pointer is still null; a later message replaces an earlier one.
void SetLinkError(char** errorText, const char* format, ...) __attribute__((format(printf, 2, 3)));

// GlobStruct fields; callers test g_pGlobStruct first.
DWORD ReadGlobField(uint32_t offset);
void WriteGlobField(uint32_t offset, DWORD value);

}  // namespace kesh
