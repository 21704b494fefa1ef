// Detection of the installed DirectX version, through the diagnostic provider
// or, failing that, from the versions of DirectX system files. Holds no state.
#pragma once

#include <cstdint>

#include "directx/directx_platform.h"
#include "directx/directx_results.h"

namespace kesh {

// Sizes of the system folder buffer and of a system file path.
inline constexpr uint32_t kSystemDirectorySize = 260;
inline constexpr uint32_t kSystemFilePathSize = 512;

// Detects the version. packed and text may be null; text is written only when
// capacity > 0 and is cut to fit. kResultOk when a version (possibly 0) was
// determined.
HResult ProbeDirectXVersion(const DirectXPlatform& platform, uint32_t* packed, char* text, int32_t capacity);

// Asks the diagnostic provider. A value is written only through a non-null
// pointer and only when it was read, also when the query fails as a whole.
// kResultOk or kResultFail.
HResult QueryDiagnosticVersion(const DirectXPlatform& platform, uint32_t* major, uint32_t* minor, char* letter);

// Deduces the version from the system files; every non-null target receives
// the answer. Always kResultOk.
HResult ProbeFileVersionTable(const DirectXPlatform& platform, uint32_t* major, uint32_t* minor, char* letter);

}  // namespace kesh
