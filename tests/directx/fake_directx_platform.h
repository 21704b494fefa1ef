// A scripted stand-in for the probe's platform: a diagnostic provider whose
// every step can fail, system files with chosen versions, and a log of every
// call in order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "directx/directx_platform.h"

namespace kesh::test {

class FakeDirectXSystem {
public:
    FakeDirectXSystem();

    // The provider's answers; a property that is absent fails to read.
    HResult comInitResult = kResultOk;
    HResult createResult = kResultOk;
    HResult initializeResult = kResultOk;
    HResult rootResult = kResultOk;
    HResult childResult = kResultOk;
    std::map<std::u16string, DiagnosticValue> properties;

    // Files of the system folder that have version information, by name.
    std::map<std::string, uint64_t> files;
    // Empty: the system folder cannot be read.
    std::string systemDirectory = "C:\\windows\\system32";

    std::vector<std::string> calls;

    // Provider properties for major.minor and a letter text.
    void ProviderReports(uint32_t major, uint32_t minor, const std::string& letter);
    static DiagnosticValue Number(uint32_t value);
    static DiagnosticValue Text(const std::string& value);

    // How many times the file was read (by path).
    size_t ReadsOf(const std::string& name) const;
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

    const DirectXPlatform& Platform() const { return m_platform; }

private:
    DirectXPlatform m_platform;
    char m_provider = 'p';
    char m_root = 'r';
    char m_child = 'c';

    static FakeDirectXSystem& Self(void* context) { return *static_cast<FakeDirectXSystem*>(context); }
    std::string NameOf(DiagnosticObject object) const;
};

}  // namespace kesh::test
