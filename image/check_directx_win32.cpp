// The program image asks for DirectX through the directx subsystem's gate;
// the gate knows nothing of CEXEBlock, so the dependency runs one way.
#include "directx/directx_gate_run_win32.h"
#include "image/exe_block.h"

bool CEXEBlock::CheckDirectX(unsigned char suppress) { return kesh::RunDirectXGate(suppress); }
