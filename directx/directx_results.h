// The 32-bit COM-style result codes that the DirectX probe reports. Portable
// code has no windows.h, so the values are spelled out here; a result below 0
// is a failure.
#pragma once

#include <cstdint>

namespace kesh {

using HResult = int32_t;

inline constexpr HResult kResultOk = 0;
inline constexpr HResult kResultFalse = 1;  // success, nothing done (COM already initialised)
inline constexpr HResult kResultFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kResultInvalidArg = static_cast<HResult>(0x80070057u);
// The output was cut to fit its buffer.
inline constexpr HResult kResultInsufficientBuffer = static_cast<HResult>(0x8007007Au);

inline constexpr bool Succeeded(HResult result) { return result >= 0; }

}  // namespace kesh
