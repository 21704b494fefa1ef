/*
 * Fills the fake's platform table with lambdas that capture nothing and recover the
 * FakeDirectXSystem from the context pointer. Each call is logged as a readable string in calls
 * and answered from the public fields the test has set. The provider, root and child handles are
 * the addresses of three private chars, so NameOf can turn any handle the probe passes back into a
 * name in the log. Afterwards, ReadsOf and CallsStartingWith let a test check the order and count
 * of calls.
 */
#include "tests/directx/fake_directx_platform.h"

#include <cstdio>
#include <cstring>

namespace kesh::test {

namespace {

// Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII container and
// property names that are logged; the text must be null-terminated.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != u'\0'; ++text) out += static_cast<char>(*text);
    return out;
}

}  // namespace

FakeDirectXSystem::FakeDirectXSystem() {
    // Every lambda turns this back into the fake through Self, so a copied or moved fake would
    // leave its table pointing at the original object.
    m_platform.context = this;
    m_platform.InitializeCom = [](void* context) {
        Self(context).calls.push_back("CoInitialize");
        return Self(context).comInitResult;
    };
    m_platform.UninitializeCom = [](void* context) { Self(context).calls.push_back("CoUninitialize"); };
    m_platform.CreateProvider = [](void* context, DiagnosticObject* provider) {
        FakeDirectXSystem& self = Self(context);
        self.calls.push_back("CreateProvider");
        // A failing creation leaves something in the slot that must not be released.
        *provider = &self.m_provider;
        return self.createResult;
    };
    m_platform.InitializeProvider = [](void* context, DiagnosticObject provider, const DiagnosticInitRecord* record) {
        FakeDirectXSystem& self = Self(context);
        // Logs the record's fields as "Initialize provider <size> <headerVersion>
        // <allowHardwareChecks> null|set", so a test can check exactly what the probe passed.
        self.calls.push_back("Initialize " + self.NameOf(provider) + " " + std::to_string(record->size) + " " +
                             std::to_string(record->headerVersion) + " " + std::to_string(record->allowHardwareChecks) +
                             " " + (record->reserved == nullptr ? "null" : "set"));
        return self.initializeResult;
    };
    m_platform.GetRootContainer = [](void* context, DiagnosticObject provider, DiagnosticObject* root) {
        FakeDirectXSystem& self = Self(context);
        self.calls.push_back("GetRootContainer " + self.NameOf(provider));
        *root = &self.m_root;
        return self.rootResult;
    };
    m_platform.GetChildContainer = [](void* context, DiagnosticObject container, const char16_t* name,
                                      DiagnosticObject* child) {
        FakeDirectXSystem& self = Self(context);
        self.calls.push_back("GetChildContainer " + self.NameOf(container) + " " + Narrow(name));
        *child = &self.m_child;
        return self.childResult;
    };
    m_platform.GetProperty = [](void* context, DiagnosticObject container, const char16_t* name,
                                DiagnosticValue* value) {
        FakeDirectXSystem& self = Self(context);
        self.calls.push_back("GetProperty " + self.NameOf(container) + " " + Narrow(name));
        // Keys are std::u16string, so the raw name is compared by content. A missing property
        // fails and leaves *value untouched.
        const auto found = self.properties.find(name);
        if (found == self.properties.end()) return kResultFail;
        *value = found->second;
        return kResultOk;
    };
    m_platform.Release = [](void* context, DiagnosticObject object) {
        FakeDirectXSystem& self = Self(context);
        self.calls.push_back("Release " + self.NameOf(object));
    };
    m_platform.ReadFileVersion = [](void* context, const char* path, uint64_t* version) {
        FakeDirectXSystem& self = Self(context);
        self.calls.push_back(std::string("Read ") + path);
        const std::string prefix = self.systemDirectory + "\\";
        const std::string full = path;
        // The path must start with systemDirectory and a backslash, matched case-sensitively:
        // "C:\\windows\\system32\\d3d9.dll" looks up "d3d9.dll". Any other folder fails, as does
        // an empty systemDirectory unless the path starts with a backslash.
        if (full.compare(0, prefix.size(), prefix) != 0) return kResultFail;
        const auto found = self.files.find(full.substr(prefix.size()));
        if (found == self.files.end()) return kResultFail;
        *version = found->second;
        return kResultOk;
    };
    m_platform.GetSystemFolder = [](void* context, char* buffer, uint32_t size) -> uint32_t {
        FakeDirectXSystem& self = Self(context);
        self.calls.push_back("GetSystemDirectory " + std::to_string(size));
        if (self.systemDirectory.empty()) return 0;
        // Follows GetSystemDirectory's contract: 0 on failure, the size needed including the
        // terminator when the buffer is too small, and otherwise the length without the
        // terminator. The default folder is 19 characters: a size of 19 returns 20 and copies
        // nothing, while a size of 20 copies and returns 19.
        if (self.systemDirectory.size() + 1 > size) return static_cast<uint32_t>(self.systemDirectory.size() + 1);
        std::memcpy(buffer, self.systemDirectory.c_str(), self.systemDirectory.size() + 1);
        return static_cast<uint32_t>(self.systemDirectory.size());
    };
}

void FakeDirectXSystem::ProviderReports(uint32_t major, uint32_t minor, const std::string& letter) {
    properties[u"dwDirectXVersionMajor"] = Number(major);
    properties[u"dwDirectXVersionMinor"] = Number(minor);
    properties[u"szDirectXVersionLetter"] = Text(letter);
}

DiagnosticValue FakeDirectXSystem::Number(uint32_t value) {
    DiagnosticValue v;
    v.type = kVariantUi4;
    v.number = value;
    return v;
}

DiagnosticValue FakeDirectXSystem::Text(const std::string& value) {
    DiagnosticValue v;
    v.type = kVariantBstr;
    // textLength keeps the full length even when strncpy cuts the copy at sizeof ansiText - 1
    // bytes.
    v.textLength = static_cast<uint32_t>(value.size());
    std::strncpy(v.ansiText, value.c_str(), sizeof v.ansiText - 1);
    return v;
}

size_t FakeDirectXSystem::ReadsOf(const std::string& name) const {
    size_t count = 0;
    for (const std::string& call : calls)
        if (call == "Read " + systemDirectory + "\\" + name) ++count;
    return count;
}

std::vector<std::string> FakeDirectXSystem::CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    return out;
}

std::string FakeDirectXSystem::NameOf(DiagnosticObject object) const {
    if (object == &m_provider) return "provider";
    if (object == &m_root) return "root";
    if (object == &m_child) return "child";
    // A handle that this fake did not hand out is logged as "unknown".
    return object == nullptr ? "null" : "unknown";
}

}  // namespace kesh::test
