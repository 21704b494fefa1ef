/*
 * Drives QueryDiagnosticVersion against the fake DirectX system, which logs each platform call as
 * a string, and checks the order of those calls. The query initialises COM, then creates and
 * initialises a provider and takes its root and the DxDiag_SystemInfo child. It then reads three
 * properties, releases child, root and provider in reverse order, and uninitialises COM. When a
 * step fails, only what was already made is released. Output pointers receive only the properties
 * that were read, and any of them may be null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directx/directx_probe.h"
#include "tests/directx/fake_directx_platform.h"

using namespace kesh;
using kesh::test::FakeDirectXSystem;

namespace {

// The whole log of a complete query. It is expected both when every property is read and when an
// empty letter fails the query, because the properties are still read and everything is still
// released.
const std::vector<std::string> kFullQuery = {
    "CoInitialize",
    "CreateProvider",
    "Initialize provider 16 111 0 null",
    "GetRootContainer provider",
    "GetChildContainer root DxDiag_SystemInfo",
    "GetProperty child dwDirectXVersionMajor",
    "GetProperty child dwDirectXVersionMinor",
    "GetProperty child szDirectXVersionLetter",
    "Release child",
    "Release root",
    "Release provider",
    "CoUninitialize",
};

}  // namespace

TEST(DiagnosticQuery, CallsInOrderAndReleasesInReverse) {
    FakeDirectXSystem system;
    system.ProviderReports(9, 0, "c");
    uint32_t major = 0;
    uint32_t minor = 7;
    char letter = ' ';
    // minor starts at 7 and letter at ' ', so the checks for 0 and 'c' show that both were
    // written.
    EXPECT_EQ(kResultOk, QueryDiagnosticVersion(system.Platform(), &major, &minor, &letter));
    EXPECT_EQ(kFullQuery, system.calls);
    EXPECT_EQ(9u, major);
    EXPECT_EQ(0u, minor);
    EXPECT_EQ('c', letter);
}

TEST(DiagnosticQuery, FailureAtEachStepReleasesWhatWasMade) {
    struct Case {
        const char* why;
        // A pointer to the fake's result field for one step; setting that field to kResultFail
        // makes that step fail.
        HResult FakeDirectXSystem::*step;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no provider", &FakeDirectXSystem::createResult, {"CoInitialize", "CreateProvider", "CoUninitialize"}},
        {"Initialize fails",
         &FakeDirectXSystem::initializeResult,
         {"CoInitialize", "CreateProvider", "Initialize provider 16 111 0 null", "Release provider", "CoUninitialize"}},
        {"no root",
         &FakeDirectXSystem::rootResult,
         {"CoInitialize", "CreateProvider", "Initialize provider 16 111 0 null", "GetRootContainer provider",
          "Release provider", "CoUninitialize"}},
        {"no child",
         &FakeDirectXSystem::childResult,
         {"CoInitialize", "CreateProvider", "Initialize provider 16 111 0 null", "GetRootContainer provider",
          "GetChildContainer root DxDiag_SystemInfo", "Release root", "Release provider", "CoUninitialize"}},
    };
    for (const Case& c : cases) {
        FakeDirectXSystem system;
        system.ProviderReports(9, 0, "c");
        // Sets the chosen step's result through the member pointer. The steps listed after it in
        // kFullQuery are then never called, as each case's log shows.
        system.*c.step = kResultFail;
        uint32_t major = 5;
        EXPECT_EQ(kResultFail, QueryDiagnosticVersion(system.Platform(), &major, nullptr, nullptr)) << c.why;
        EXPECT_EQ(c.calls, system.calls) << c.why;
        // major was 5 and nothing was read before the failure, so it must still be 5.
        EXPECT_EQ(5u, major) << c.why;
    }
}

TEST(DiagnosticQuery, UninitialisesOnlyAfterASuccessfulInitialise) {
    struct Case {
        HResult comInit;
        bool uninitialised;
    };
    for (const Case c : {Case{kResultOk, true}, Case{kResultFalse, true}, Case{kResultFail, false},
                         Case{static_cast<HResult>(0x80010106u), false}}) {
        FakeDirectXSystem system;
        system.ProviderReports(9, 0, "c");
        system.comInitResult = c.comInit;
        // The query itself goes ahead either way.
        EXPECT_EQ(kResultOk, QueryDiagnosticVersion(system.Platform(), nullptr, nullptr, nullptr)) << c.comInit;
        EXPECT_EQ(c.uninitialised ? 1u : 0u, system.CallsStartingWith("CoUninitialize").size()) << c.comInit;
        // The three releases of child, root and provider happen whatever COM answered.
        EXPECT_EQ(3u, system.CallsStartingWith("Release").size()) << c.comInit;
    }
}

TEST(DiagnosticQuery, ValuesReadStayWrittenWhenTheQueryFails) {
    FakeDirectXSystem system;
    // An empty letter text fails the query after both numbers have already been written, so the
    // letter keeps 'q'.
    system.ProviderReports(9, 3, "");
    uint32_t major = 0;
    uint32_t minor = 0;
    char letter = 'q';
    EXPECT_EQ(kResultFail, QueryDiagnosticVersion(system.Platform(), &major, &minor, &letter));
    EXPECT_EQ(9u, major);
    EXPECT_EQ(3u, minor);
    EXPECT_EQ('q', letter);
    // Every property is still asked for, and everything released.
    EXPECT_EQ(kFullQuery, system.calls);
}

TEST(DiagnosticQuery, EachMissingPropertyFailsTheQueryAlone) {
    for (const char16_t* name : {u"dwDirectXVersionMajor", u"dwDirectXVersionMinor", u"szDirectXVersionLetter"}) {
        FakeDirectXSystem system;
        system.ProviderReports(9, 0, "c");
        // Removes one of the three properties set by ProviderReports, keyed by its UTF-16 name.
        system.properties.erase(name);
        uint32_t major = 0;
        uint32_t minor = 1;
        char letter = ' ';
        EXPECT_EQ(kResultFail, QueryDiagnosticVersion(system.Platform(), &major, &minor, &letter));
        // What was read is written; what was missing keeps its value.
        EXPECT_EQ(name == std::u16string(u"dwDirectXVersionMajor") ? 0u : 9u, major);
        // minor starts at 1, so a 1 that remains means minor was the missing property, and a 0
        // means it was read.
        EXPECT_EQ(name == std::u16string(u"dwDirectXVersionMinor") ? 1u : 0u, minor);
        EXPECT_EQ(name == std::u16string(u"szDirectXVersionLetter") ? ' ' : 'c', letter);
    }
}

TEST(DiagnosticQuery, NullTargetsStillCountAsRead) {
    FakeDirectXSystem system;
    system.ProviderReports(9, 0, "c");
    // Null targets are allowed. The result is kResultOk because all three properties exist, even
    // though none is stored.
    EXPECT_EQ(kResultOk, QueryDiagnosticVersion(system.Platform(), nullptr, nullptr, nullptr));
}
