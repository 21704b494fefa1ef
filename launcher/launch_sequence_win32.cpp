// WinMain: the order of one run. Every step owned by another module is one call.
#include "launcher/launch_sequence_win32.h"

#include <cstdio>
#include <cstring>

#include "common/progress.h"
#include "common/system_library_win32.h"
#include "image/exe_block.h"
#include "launcher/folder_failure_box_win32.h"
#include "launcher/host_window_win32.h"
#include "launcher/progress_window_win32.h"
#include "launcher/system_paths_win32.h"
#include "launcher/work_folder_win32.h"
#include "pack/damaged_game_box_win32.h"
#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"

char* g_pCommandLine = nullptr;

namespace {

// The longest name the run appends to the work folder path.
constexpr char kPackFileSuffix[] = "\\_virtual.pck";

// Appends text when the result still fits the 260-character path buffers.
bool AppendPath(char* path, const char* text) {
    const size_t used = std::strlen(path);
    const size_t extra = std::strlen(text);
    if (used + extra >= MAX_PATH) return false;
    std::memcpy(path + used, text, extra + 1);
    return true;
}

// Enters the Windows folder's "temp", making it if needed, and puts its path
// in folder. False when it cannot be entered.
bool EnterWindowsTemp(char* folder) {
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !SetCurrentDirectoryA(folder)) return false;
    CreateDirectoryA("temp", nullptr);  // may exist already
    return SetCurrentDirectoryA("temp") != FALSE;
}

// Makes the work folder under the temp path, or under the Windows folder's
// "temp" when the temp path is the start folder or cannot be entered, and
// forms its full path in tempPath. Never anywhere else: a failure to enter
// or to create, or a path too long for the names the run appends, shows the
// box and gives false. Leaves the current folder in the folder that holds
// the work folder.
bool FormWorkFolder(const char* startFolder, char* tempPath) {
    const char* separator = "\\";
    const bool useTemp = tempPath[0] != '\0' && lstrcmpiA(tempPath, startFolder) != 0;
    if (!useTemp || !SetCurrentDirectoryA(tempPath)) {
        const DWORD tempError = useTemp ? GetLastError() : 0;
        char windowsFolder[MAX_PATH] = "";
        if (!EnterWindowsTemp(windowsFolder)) {
            ShowWorkFolderFailure(useTemp ? tempPath : windowsFolder, useTemp ? tempError : GetLastError());
            return false;
        }
        lstrcpynA(tempPath, windowsFolder, MAX_PATH);
        separator = "\\temp\\";
        // Every user of the machine may write there.
        kesh::g_bWorkFolderInSharedTemp = true;
    }
    char holder[MAX_PATH];
    if (GetCurrentDirectoryA(MAX_PATH, holder) >= MAX_PATH) holder[0] = '\0';
    DWORD failure = 0;
    if (!MakeWorkFolder(&failure)) {
        ShowWorkFolderFailure(holder, failure);
        return false;
    }
    if (!AppendPath(tempPath, separator) || !AppendPath(tempPath, g_szWorkFolderName) ||
        std::strlen(tempPath) + std::strlen(kPackFileSuffix) >= MAX_PATH) {
        // A path the later steps could not hold: give the folder back unused.
        ReleaseWorkFolder();
        RemoveDirectoryA(g_szWorkFolderName);
        ShowWorkFolderFailure(holder, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Leaves the work folder and removes it when it is empty; anything still in
// it is left for a later run's sweep.
void GiveBackWorkFolder(const char* startFolder) {
    SetCurrentDirectoryA(startFolder);
    ReleaseWorkFolder();
    RemoveDirectoryA(g_szWorkFolderPath);
}

void ExitCleanUp(const char* startFolder) {
    // ".." from anywhere but the work folder would sweep some other folder's
    // keshdata folders: the stale walk runs only from the work folder's parent.
    if (SetCurrentDirectoryA(g_szWorkFolderPath) && SetCurrentDirectoryA("..")) RemoveStaleWorkFolders();
    GiveBackWorkFolder(startFolder);
}

// A pack that could not be extracted has been taken back (and the player
// told why): the work folder, empty now, goes with it.
void AbandonRun(CPackBlock* pack, const char* startFolder) {
    pack->Release();
    delete pack;
    GiveBackWorkFolder(startFolder);
}

// The run's own folder, entered through its hold and swept. False, after a
// box, when it cannot be entered: the folder is given back.
bool PrepareWorkFolder(const char* startFolder) {
    const DWORD error = EnterWorkFolder();
    if (error != 0) {
        ShowWorkFolderFailure(g_szWorkFolderPath, error);
        GiveBackWorkFolder(startFolder);
        return false;
    }
    SweepFolder(0);
    MarkWorkFolder();
    SetCurrentDirectoryA(startFolder);
    return true;
}

// The pack operation is over: its window goes before anything of the game
// loads.
void EndProgress(kesh::ProgressWindow& progress) {
    progress.Close();
    kesh::g_pPackProgress = nullptr;
}

// Run mode: load, link, run and take the program down again. False, after
// the damaged-game box, when there is no program image that can be loaded.
bool RunProgram(HINSTANCE instance, const char* modulePath, const char* imagePath) {
    g_ExeBlock.SetWorkFolder(g_szWorkFolderPath, g_dwCoreValue);
    if (g_ExeBlock.m_pExePath) lstrcpynA(g_ExeBlock.m_pExePath, modulePath, CEXEBlock::kPathBufferSize);

    char* errorText = nullptr;
    if (!g_ExeBlock.Load(imagePath)) {
        // Missing from the pack, or refused by the image's checks: the game
        // cannot start, and the player must not be left with nothing.
        kesh::pack::ShowDamagedGame();
        return false;
    }
    CreateHostWindow(instance, modulePath, g_ExeBlock.m_dwDisplayWidth, g_ExeBlock.m_dwDisplayHeight);
    GuardedLinkAndRun(instance, &errorText);
    g_ExeBlock.FreeProgramData();
    if (errorText != nullptr) {
        ShowErrorBox(errorText);
        delete[] errorText;
        errorText = nullptr;
    }
    g_ExeBlock.UnloadLibraries();
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    const DWORD startTick = GetTickCount();
    // Before anything loads a library at run time: nothing beside the game
    // or in the current folder may stand in for a system library.
    kesh::RestrictLibrarySearchToSystemFolder();
    g_pCommandLine = commandLine;

    CPackBlock* pack = new CPackBlock;
    pack->Init();

    char modulePath[MAX_PATH] = "";
    char startFolder[MAX_PATH] = "";
    char tempPath[MAX_PATH] = "";
    const kesh::PathForms forms = kesh::SystemPathForms();
    if (!kesh::ReadModulePath(instance, forms, modulePath) || !kesh::ReadStartFolder(forms, startFolder) ||
        !kesh::ReadTempPath(forms, tempPath)) {
        // A box has named the folder; nothing was made.
        delete pack;
        return 1;
    }
    // The current folder by the name just chosen, so that every later read of
    // it through the ANSI calls gives a name that opens it again.
    SetCurrentDirectoryA(startFolder);

    if (!FormWorkFolder(startFolder, tempPath)) {
        // No folder of our own: nothing may be swept, extracted or run.
        SetCurrentDirectoryA(startFolder);
        delete pack;
        return 1;
    }
    lstrcpynA(g_szWorkFolderPath, tempPath, MAX_PATH);
    if (!PrepareWorkFolder(startFolder)) {
        delete pack;
        return 1;
    }

    char packPath[MAX_PATH];
    char imagePath[MAX_PATH];
    lstrcpynA(packPath, g_szWorkFolderPath, MAX_PATH);
    lstrcpynA(imagePath, g_szWorkFolderPath, MAX_PATH);
    // The work folder path leaves room for both names: see FormWorkFolder.
    AppendPath(packPath, kPackFileSuffix);
    kesh::pack::JoinPath(imagePath, g_szWorkFolderPath, kesh::pack::kImageEntryName);

    // A large game shows the player its progress, and can be stopped.
    kesh::ProgressWindow progress(instance, startTick);
    kesh::g_pPackProgress = &progress;
    pack->LocatePack(modulePath, packPath);
    const bool exporting = pack->m_dwMode == kesh::pack::kModeMediaExport;
    progress.SetExporting(exporting);
    if (!pack->ExtractPack(packPath)) {
        EndProgress(progress);
        AbandonRun(pack, startFolder);
        return 1;
    }

    bool loaded = true;
    if (exporting) {
        char exeName[MAX_PATH];
        lstrcpynA(exeName, modulePath, MAX_PATH);
        pack->CutToFileName(exeName);
        const bool exported = pack->ExportMedia(exeName);
        EndProgress(progress);
        if (!exported) {
            // Nothing of the game is in the work folder: it goes too.
            AbandonRun(pack, startFolder);
            return 1;
        }
    } else {
        EndProgress(progress);
        // The pack is extracted and checked: from here on a library is
        // looked for in the game's folder (unless it is sealed) and the work
        // folder too.
        kesh::SearchLibrariesForTheRun(g_szWorkFolderPath);
        loaded = RunProgram(instance, modulePath, imagePath);
        pack->RemoveExtractedFiles();
    }

    pack->Release();
    delete pack;

    ExitCleanUp(startFolder);
    return loaded ? 0 : 1;
}
