// The real platform operations of the DirectX probe: COM and the diagnostic
// provider, version resources and the system folder.
#pragma once

#include "directx/directx_platform.h"

namespace kesh {

const DirectXPlatform& RealDirectXPlatform();

}  // namespace kesh
