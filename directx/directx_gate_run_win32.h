// The DirectX requirement gate: against this machine, or with its platform
// operations given so that a test can run the real gate against a system
// file made unreadable.
#pragma once

#include "directx/directx_platform.h"

namespace kesh {

// The gate against this machine: what CEXEBlock::CheckDirectX runs. False
// when the user was shown the error box.
bool RunDirectXGate(unsigned char suppress);

// The same gate against the given probe platform.
bool RunDirectXGate(const DirectXPlatform& platform, unsigned char suppress);

}  // namespace kesh
