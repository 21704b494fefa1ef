/*
 * Defines the shared-record pointer declared in core_interface.h, null until set.
 */
#include "image/core_interface.h"

unsigned char* g_pGlobStruct = nullptr;
