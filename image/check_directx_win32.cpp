// The program image asks for DirectX through the directx subsystem's gate;
// the gate knows nothing of CEXEBlock, so the dependency runs one way.
#include "image/check_directx_win32.h"

#include "directx/directx_gate_run_win32.h"
#include "image/exe_block.h"

namespace {

constexpr kesh::DirectXGate kRealGate = &kesh::RunDirectXGate;

// A constant address: set before any code runs, whatever the order in which
// the program's objects are initialised.
kesh::DirectXGate g_pDirectXGate = kRealGate;

}  // namespace

namespace kesh {

DirectXGate SetDirectXGate(DirectXGate gate) {
    const DirectXGate previous = g_pDirectXGate;
    g_pDirectXGate = gate != nullptr ? gate : kRealGate;
    return previous;
}

}  // namespace kesh

bool CEXEBlock::CheckDirectX(unsigned char suppress) { return g_pDirectXGate(suppress); }
