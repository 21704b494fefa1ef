/*
 * Turns a probe result and a packed version into the gate's message text, and compares the packed
 * version with the 9.0c requirement to choose the outcome.
 */
#include "directx/directx_gate_message.h"

#include "directx/bounded_string.h"

namespace kesh {

void FormatDirectXGateMessage(char (&message)[kDirectXGateMessageSize], HResult probeResult, uint32_t packed,
                              const char* versionText) {
    // A failed probe gives the unknown-version text whatever packed holds. Packed 0 after a
    // successful probe means nothing was found.
    if (!Succeeded(probeResult)) {
        BoundedFormat(message, sizeof message, "Unknown version of DirectX installed");
    } else if (packed != 0) {
        BoundedFormat(message, sizeof message, "DirectX %s installed (%d). Requires %s.", versionText,
                      static_cast<int>(packed), "DirectX 9.0c (October 2006) or later");
    } else {
        BoundedFormat(message, sizeof message, "DirectX not installed");
    }
}

DirectXGateOutcome DecideDirectXGate(uint32_t packed, bool suppress) {
    if (packed >= kRequiredDirectXVersion) return DirectXGateOutcome::Pass;
    return suppress ? DirectXGateOutcome::Suppressed : DirectXGateOutcome::Refuse;
}

}  // namespace kesh
