// The pack tool run in-process, and a scratch folder for its files: shared by
// the tool's tests.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/scratch_folder.h"
#include "tools/keshpack/commands/commands.h"

namespace kesh::keshpack {

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

inline ToolRun Keshpack(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    ToolRun run;
    run.code = RunKeshpack(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

#ifdef _WIN32
// The system's own words for an error a test causes, as the tool quotes them.
inline std::string SystemReason(DWORD code) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    return std::string(text, length);
}
#endif

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Names and paths are UTF-8, as the tool takes them on every platform.
class ToolFolder {
public:
    explicit ToolFolder(const std::string& label = "keshpack_test") : m_scratch(label) {}

    std::string Path(const std::string& name) const { return (Root() / std::filesystem::u8path(name)).u8string(); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::filesystem::path path = Root() / std::filesystem::u8path(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return Path(name);
    }
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(Root() / std::filesystem::u8path(name), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path Root() const { return std::filesystem::u8path(m_scratch.Path()); }

    testkit::ScratchFolder m_scratch;
};

}  // namespace kesh::keshpack
