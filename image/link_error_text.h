// The error text that a failed link or a runtime error leaves for the error
// box. Portable.
#pragma once

#include <cstddef>

namespace kesh {

// Bytes of the owned error text (new char[]) that linking and the run hand
// to the launcher, which frees it with delete[].
inline constexpr size_t kErrorTextSize = 1024;

}  // namespace kesh
