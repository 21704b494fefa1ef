#include "tests/image/link_bench_win32.h"

#include <cstdio>
#include <cstring>

#include "common/host_window_values_win32.h"
#include "directx/directx_gate_win32.h"
#include "image/check_directx_win32.h"
#include "image/core_interface.h"
#include "image/link_state_win32.h"
#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/standins/standin_names.h"

namespace kesh::test {

std::vector<int> g_gateCalls;
bool g_gateAnswer = true;

namespace {

// The gate double: Link's choice of suppress is what these tests look at;
// the gate itself has tests of its own. It leaves the version text that a
// machine with DirectX 9.0c would, as the real gate does on every call.
bool RecordingGate(unsigned char suppress) {
    // The suppress byte is stored as an int, so cases compare g_gateCalls against plain int
    // vectors.
    g_gateCalls.push_back(suppress);
    lstrcpynA(g_szDirectXVersionText, "9.0c", sizeof g_szDirectXVersionText);
    return g_gateAnswer;
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps tolower away from negative char values, which it is not
    // defined for.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void ResetLinkState() {
    // Every slot that holds a module is freed and then set to null, so a later case starts with an
    // empty table.
    for (HMODULE& module : g_hPluginHandles) {
        if (module != nullptr) FreeLibrary(module);
        module = nullptr;
    }
    std::memset(g_bConstructFlags, 0, sizeof g_bConstructFlags);
    g_pGlobStruct = nullptr;
    // Value-initialises the entry-point record, setting every field to its zero value.
    g_CoreEntryPoints = CoreEntryPoints();
    g_dwEscapeCell = 0;
    g_dwBreakOutCell = 0;
    g_pTableCopy = nullptr;
    g_bLinked = false;
    // Destroys any host window an earlier case left, before its handle is cleared.
    if (g_hHostWindow != nullptr) DestroyWindow(g_hHostWindow);
    g_hHostWindow = nullptr;
    g_nHostWindowValue = 0;
    g_dwDirectXVersion = 0;
    g_szDirectXVersionText[0] = '\0';
    g_gateCalls.clear();
    g_gateAnswer = true;
}

LinkBench::LinkBench(const std::string& caseName)
    : scratch("link_" + caseName), m_previousGate(SetDirectXGate(&RecordingGate)) {
    ResetLinkState();
    root = scratch.Path();
    start = root + "\\start";
    const std::string temp = root + "\\tmp";
    work = temp + "\\keshdata";
    pluginsUser = temp + "\\plugins-user";
    pluginsLicensed = temp + "\\plugins-licensed";
    // Folders are made in list order, so temp exists before the three folders inside it. A folder
    // that already exists makes the call fail, and the failure is ignored.
    for (const std::string& folder : {start, temp, work, pluginsUser, pluginsLicensed}) {
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    exePath = start + "\\Game.exe";
    m_log = root + "\\calls.log";
    SetEnvironmentVariableA(standin::kLogVariable, m_log.c_str());
    block = std::make_unique<CEXEBlock>();
    // 4711 comes back in the record as glob::kCoreValue and in the corevalue of the PassDLLs log
    // line.
    block->SetWorkFolder(work.c_str(), 4711);
    // lstrcpynA cuts the path to fit kPathBufferSize and always ends it with a zero.
    lstrcpynA(block->m_pExePath, exePath.c_str(), CEXEBlock::kPathBufferSize);
}

LinkBench::~LinkBench() {
    // The bench owns the error text the link hands out and frees it with delete[].
    delete[] errorText;
    // The block is destroyed before ResetLinkState frees the modules it linked.
    block.reset();
    ResetLinkState();
    SetDirectXGate(m_previousGate);
    // Removes every behaviour variable SetBehaviour set, so none reaches a later case.
    for (const std::string& name : m_behaviours) SetEnvironmentVariableA(name.c_str(), nullptr);
    SetEnvironmentVariableA(standin::kLogVariable, nullptr);
}

void LinkBench::Put(const std::string& folder, const std::string& name, const char* standIn) {
    CopyFileA(testkit::StandInPath(standIn).c_str(), (folder + "\\" + name).c_str(), FALSE);
}

void LinkBench::PutText(const std::string& folder, const std::string& name, const std::string& text) {
    testkit::WriteText(folder + "\\" + name, text);
}

void LinkBench::SetBehaviour(const std::string& library, const char* key, const std::string& value) {
    // The library name is lower-cased, so "A.dll" and "a.dll" set the same variable: prefix + key
    // + ":a.dll".
    const std::string name = std::string(standin::kBehaviourPrefix) + key + ":" + Lower(library);
    SetEnvironmentVariableA(name.c_str(), value.c_str());
    m_behaviours.push_back(name);
}

bool LinkBench::Load(const image::ExeImage& image) {
    const std::vector<uint8_t> bytes = image::WriteImage(image);
    const std::string path = work + "\\_virtual.dat";
    testkit::WriteBytes(path, bytes);
    return block->Load(path.c_str());
}

bool LinkBench::Load(const testkit::ProgramBuilder& program) { return Load(program.Build()); }

bool LinkBench::Link(const char* commandLine) {
    // Link is made from the start folder; tests check afterwards that it is current again.
    SetCurrentDirectoryA(start.c_str());
    // The buffer is static, so the command line stays valid after this call returns; it is cut to
    // 255 characters.
    static char text[256];
    lstrcpynA(text, commandLine, sizeof text);
    return block->Link(GetModuleHandleA(nullptr), &errorText, text);
}

std::vector<std::string> LinkBench::Log() const { return testkit::ReadLines(m_log); }

// Finds " key=" with its leading space, so a key at the very start of a line is not found. The
// value is the text between quotes, the whole bracketed list with its brackets, or the text up to
// the next space or the end of the line. With "x text='run -fast' y=1" and key "text", it returns
// run -fast.
std::string Value(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "<absent>";
    // Skips the space and the '=' around the key.
    const size_t begin = at + key.size() + 2;
    if (line[begin] == '\'') {
        const size_t end = line.find('\'', begin + 1);
        return line.substr(begin + 1, end - begin - 1);
    }
    if (line[begin] == '[') return line.substr(begin, line.find(']', begin) - begin + 1);
    return line.substr(begin, line.find(' ', begin) - begin);
}

DWORD GlobField(uint32_t offset) {
    DWORD value;
    // The offset is in bytes. g_pGlobStruct must be set before this is called; the copy reads the
    // four bytes whatever their alignment.
    std::memcpy(&value, g_pGlobStruct + offset, 4);
    return value;
}

std::string Hex(const void* pointer) { return Hex(reinterpret_cast<DWORD>(pointer)); }

std::string Hex(DWORD value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

std::string ModulePath(HMODULE module) {
    // Starts empty, so a failed lookup returns "".
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

// Each path is made full against the current folder first, then the two are compared without
// regard to case.
bool SamePath(const std::string& a, const std::string& b) {
    char fullA[MAX_PATH] = "", fullB[MAX_PATH] = "";
    GetFullPathNameA(a.c_str(), MAX_PATH, fullA, nullptr);
    GetFullPathNameA(b.c_str(), MAX_PATH, fullB, nullptr);
    return lstrcmpiA(fullA, fullB) == 0;
}

}  // namespace kesh::test
