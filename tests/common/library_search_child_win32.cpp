// The child of the library search test: sets the process's library search
// as launcher.exe does, through this system's loader calls or those of an
// older system, makes one load and prints the folder the library came from
// ("none" when the load failed).
//
//   library_search_child SYSTEM SEALED WHEN WORK_FOLDER bare
//   library_search_child SYSTEM SEALED WHEN WORK_FOLDER import LIBRARY
//
// SYSTEM   "current" (this loader), "no-add" (AddDllDirectory refuses the
//          folder), "old" (no SetDefaultDllDirectories, as before Windows 8)
// SEALED   1 when the game is sealed
// WHEN     "before" (the first phase alone: the pack not yet checked) or "run"
// bare     LoadLibraryA("keshhelper.dll")
// import   LIBRARY, which imports keshhelper.dll, loaded as the launcher loads
//          a plug-in by its full path; then where keshhelper.dll came from
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/sealed_game.h"
#include "common/system_library_win32.h"

namespace {

void* WINAPI RefuseToAdd(const wchar_t*) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

kesh::detail::LoaderCalls CallsOf(const char* system) {
    kesh::detail::LoaderCalls calls = kesh::detail::SystemLoaderCalls();
    if (std::strcmp(system, "no-add") == 0) calls.addDirectory = &RefuseToAdd;
    if (std::strcmp(system, "old") == 0) {
        calls.setDefault = nullptr;
        calls.addDirectory = nullptr;
    }
    return calls;
}

void PrintFolderOf(HMODULE module) {
    char path[MAX_PATH] = "";
    if (module == nullptr || GetModuleFileNameA(module, path, MAX_PATH) == 0) {
        std::printf("none\n");
        return;
    }
    char* last = std::strrchr(path, '\\');
    if (last != nullptr) *last = '\0';
    std::printf("%s\n", path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    const kesh::detail::LoaderCalls calls = CallsOf(argv[1]);
    kesh::g_bSealedGame = std::strcmp(argv[2], "1") == 0;
    kesh::RestrictLibrarySearchToSystemFolder(calls);
    if (std::strcmp(argv[3], "run") == 0) kesh::SearchLibrariesForTheRun(argv[4], calls);
    if (std::strcmp(argv[5], "bare") == 0) {
        PrintFolderOf(LoadLibraryA("keshhelper.dll"));
    } else if (argc > 6) {
        const kesh::UniqueModule importer = kesh::LoadLibraryFromItsFolder(argv[6]);
        PrintFolderOf(importer ? GetModuleHandleA("keshhelper.dll") : nullptr);
    }
    std::fflush(stdout);
    return 0;
}
