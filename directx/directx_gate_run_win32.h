// The DirectX requirement gate with its platform operations given, so that a
// test can run the real gate against a system file made unreadable.
#pragma once

#include "directx/directx_platform.h"

namespace kesh {

// CEXEBlock::CheckDirectX against the given probe platform.
bool RunDirectXGate(const DirectXPlatform& platform, unsigned char suppress);

}  // namespace kesh
