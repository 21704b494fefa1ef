/*
 * Checks the text shown when the DirectX check refuses a run, and the decision to refuse, pass or
 * stay quiet. The message has three forms: "unknown" when the probe failed, "not installed" when
 * the packed number is 0, and otherwise the version text with the packed number in decimal. The
 * packed number holds major, minor and letter index in its bytes, so 9.0c is 0x90003.
 */
#include "directx/directx_gate_message.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kesh;

TEST(DirectXGateMessage, ThreeForms) {
    struct Case {
        HResult probe;
        uint32_t packed;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {kResultFail, 0, "", "Unknown version of DirectX installed"},
        {kResultOk, 0x90000, "9.0", "DirectX 9.0 installed (589824). Requires DirectX 9.0c (October 2006) or later."},
        {kResultOk, 0x80102, "8.1b", "DirectX 8.1b installed (524546). Requires DirectX 9.0c (October 2006) or later."},
        {kResultOk, 0, "0.0", "DirectX not installed"},
        // The number is printed signed, as packed.
        {kResultOk, 0xFFFF0000u, "-1.0",
         "DirectX -1.0 installed (-65536). Requires DirectX 9.0c (October 2006) or later."},
        // The longest text the version buffer holds still fits.
        {kResultOk, 0x80000000u, "123456789",
         "DirectX 123456789 installed (-2147483648). Requires DirectX 9.0c (October 2006) or later."},
    };
    for (const Case& c : cases) {
        char message[kDirectXGateMessageSize];
        // Filled with '#' so that the string check also shows the message was NUL-terminated.
        std::memset(message, '#', sizeof message);
        FormatDirectXGateMessage(message, c.probe, c.packed, c.text);
        EXPECT_STREQ(c.message, message);
    }
}

TEST(DirectXGateDecision, RequirementIs90c) {
    struct Case {
        uint32_t packed;
        bool suppress;
        DirectXGateOutcome outcome;
    };
    const Case cases[] = {
        {0x90002, false, DirectXGateOutcome::Refuse},   // 9.0b
        {0x90003, false, DirectXGateOutcome::Pass},     // 9.0c
        {0x90100, false, DirectXGateOutcome::Pass},     // 9.1
        {0xA0000, false, DirectXGateOutcome::Pass},     // 10.0
        {0xFFFFFFFF, false, DirectXGateOutcome::Pass},  // compared unsigned
        {0, false, DirectXGateOutcome::Refuse},          {0, true, DirectXGateOutcome::Suppressed},
        {0x90002, true, DirectXGateOutcome::Suppressed}, {0x90003, true, DirectXGateOutcome::Pass},
    };
    // A packed number of 0x90003 or more, compared unsigned, passes whether or not suppress is
    // set. Below it, suppress turns Refuse into Suppressed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome, DecideDirectXGate(c.packed, c.suppress)) << std::hex << c.packed << " " << c.suppress;
    }
}
