// What the DirectX requirement gate decides and says, apart from the system
// calls that ask for the version and show the box.
#pragma once

#include <cstddef>
#include <cstdint>

#include "directx/directx_results.h"

namespace kesh {

// DirectX 9.0c, packed.
inline constexpr uint32_t kRequiredDirectXVersion = 0x90003;
inline constexpr size_t kDirectXGateMessageSize = 128;
inline constexpr char kDirectXGateCaption[] = "DirectX Error";

// The message for a probe result, a packed version and its text.
void FormatDirectXGateMessage(char (&message)[kDirectXGateMessageSize], HResult probeResult, uint32_t packed,
                              const char* versionText);

enum class DirectXGateOutcome {
    Pass,        // recent enough
    Suppressed,  // too old, but the caller lets the run go on silently
    Refuse,      // too old: the user is shown the message
};

DirectXGateOutcome DecideDirectXGate(uint32_t packed, bool suppress);

}  // namespace kesh
