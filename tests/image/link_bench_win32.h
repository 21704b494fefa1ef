// A scratch bench for linking the real stand-in libraries in this process:
// a start folder and a work folder (with the plug-in folders beside it), the
// stand-ins copied in under the names a program lists, a program image
// written by the builder and loaded into a CEXEBlock of its own, and the log
// that the stand-ins write.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "image/check_directx_win32.h"
#include "image/exe_block.h"
#include "testkit/log_lines.h"
#include "testkit/program_builder.h"
#include "testkit/scratch_folder.h"

namespace kesh::test {

// The gate double that a bench puts in place of the real gate while it
// exists: every call's suppress argument, and the answer it gives.
extern std::vector<int> g_gateCalls;
extern bool g_gateAnswer;

class LinkBench {
public:
    explicit LinkBench(const std::string& caseName);
    ~LinkBench();
    LinkBench(const LinkBench&) = delete;
    LinkBench& operator=(const LinkBench&) = delete;

    // Copies a stand-in (file name without ".dll" in the stand-in folder) to folder\name.
    void Put(const std::string& folder, const std::string& name, const char* standIn = "standin_plugin");
    void PutText(const std::string& folder, const std::string& name, const std::string& text);
    // Behaviour KEY of the library with that file name (any case).
    void SetBehaviour(const std::string& library, const char* key, const std::string& value);

    // Writes the image into the work folder and loads it.
    bool Load(const testkit::ProgramBuilder& program);
    bool Load(const image::ExeImage& image);
    // Links from the start folder, as the launch sequence does.
    bool Link(const char* commandLine = "run -fast");

    std::vector<std::string> Log() const;
    std::string Error() const { return errorText ? errorText : ""; }

    testkit::ScratchFolder scratch;  // first, so that it is made before the paths in it
    std::string root, start, work, pluginsUser, pluginsLicensed, exePath;
    std::unique_ptr<CEXEBlock> block;
    char* errorText = nullptr;

private:
    DirectXGate m_previousGate;
    std::vector<std::string> m_behaviours;
    std::string m_log;
};

using testkit::CountLines;
using testkit::FindLine;
// The value of key=... in a line (up to the next space, or the quoted text).
std::string Value(const std::string& line, const std::string& key);
// The 32-bit field at offset in the shared record the core handed out.
DWORD GlobField(uint32_t offset);
std::string Hex(const void* pointer);
std::string Hex(DWORD value);
// Full path of a loaded module.
std::string ModulePath(HMODULE module);
bool SamePath(const std::string& a, const std::string& b);

// Puts the process's link state back to its start values (what a new
// process has), unloading what an earlier case left loaded.
void ResetLinkState();

}  // namespace kesh::test
