#include "testkit/build_paths_win32.h"

#include <windows.h>

namespace kesh::testkit {

std::string ThisProgramFolder() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    const size_t slash = folder.find_last_of("\\/");
    // For C:\b\tests\t.exe the cut keeps C:\b\tests\, so LauncherPath gives
    // C:\b\tests\..\bin\launcher.exe.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::string LauncherPath() { return ThisProgramFolder() + "..\\bin\\launcher.exe"; }
std::string CompressorPath() { return ThisProgramFolder() + "..\\bin\\compress.dll"; }
std::string KeshpackPath() { return ThisProgramFolder() + "..\\bin\\keshpack.exe"; }
std::string StandInPath(const std::string& target) { return ThisProgramFolder() + "..\\standins\\" + target + ".dll"; }

}  // namespace kesh::testkit
