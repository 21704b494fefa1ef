// CEXEBlock::CheckDirectX runs the chosen gate: the real one unless a test
// put another in its place, and the real one again once that is undone.
#include "image/check_directx_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "directx/directx_gate_run_win32.h"
#include "directx/directx_gate_win32.h"
#include "image/exe_block.h"

namespace {

using kesh::DirectXGate;

std::vector<int> g_calls;

bool Refusing(unsigned char suppress) {
    g_calls.push_back(suppress);
    return false;
}

bool Passing(unsigned char suppress) {
    g_calls.push_back(100 + suppress);
    return true;
}

const DirectXGate kRealGate = &kesh::RunDirectXGate;

}  // namespace

TEST(CheckDirectX, RunsTheChosenGateAndNullPutsTheRealOneBack) {
    CEXEBlock block;
    g_calls.clear();
    EXPECT_EQ(kesh::SetDirectXGate(&Refusing), kRealGate) << "the launcher runs the real gate";
    EXPECT_FALSE(block.CheckDirectX(1));
    EXPECT_FALSE(block.CheckDirectX(0));
    EXPECT_EQ(kesh::SetDirectXGate(&Passing), &Refusing);
    EXPECT_TRUE(block.CheckDirectX(1));
    EXPECT_EQ(g_calls, (std::vector<int>{1, 0, 101}));

    EXPECT_EQ(kesh::SetDirectXGate(nullptr), &Passing);
    // Wine runs as NT 6.1, which the real gate lets through without a probe.
    g_dwDirectXVersion = 7;
    EXPECT_TRUE(block.CheckDirectX(0));
    EXPECT_EQ(g_calls.size(), 3u) << "the test's gates are no longer called";
    EXPECT_EQ(g_dwDirectXVersion, 7u) << "no probe ran";
    EXPECT_EQ(kesh::SetDirectXGate(nullptr), kRealGate);
}
