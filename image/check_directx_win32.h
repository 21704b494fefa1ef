// The DirectX gate that CEXEBlock::CheckDirectX runs. The launcher runs
// directx's real gate; a test of the link puts a recording gate in its place,
// because what it checks is the suppress argument that Link chooses, not the
// probe, which has tests of its own.
#pragma once

namespace kesh {

// suppress != 0 lets a too-old DirectX through. False when the run must stop
// (the gate has shown its own message).
using DirectXGate = bool (*)(unsigned char suppress);

// Makes gate the one CheckDirectX runs; null puts the real gate back.
// Returns the gate that was in place.
DirectXGate SetDirectXGate(DirectXGate gate);

}  // namespace kesh
