// Placeholder until the DirectX check lands: the gate lets every run through.
#include "directx/directx_gate_win32.h"
#include "image/exe_block.h"

DWORD g_dwDirectXVersion = 0;
char g_szDirectXVersionText[10] = "";

bool CEXEBlock::CheckDirectX(unsigned char) { return true; }
