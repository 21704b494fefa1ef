/*
 * Finds the name a player knows the game by. It reads the running executable's path and asks the
 * version functions of SystemVersionLibrary for ProductName, then FileDescription, in the
 * resource's first listed language. A value equal to the launcher's own is skipped. When no value
 * is usable, the file name without .exe is used instead. VersionString does one lookup;
 * FileNameWithoutExe does the fallback.
 */
#include "launcher/game_name_win32.h"

#include <cwchar>
#include <vector>

#include "directx/version_library_win32.h"
#include "launcher/own_version_strings.h"

namespace kesh {

namespace {

// The string of that name in the version resource's first language, into
// name; false when there is none or it is blank.
bool VersionString(const VersionLibrary& library, const std::vector<BYTE>& block, const wchar_t* key, wchar_t* name,
                   size_t capacity) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // Translation is an array of language and code page pairs; only the first pair is used, and a
    // reply shorter than one pair counts as none.
    if (!library.VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                                &length) ||
        translations == nullptr || length < sizeof(Translation)) {
        return false;
    }
    wchar_t path[64];
    // Language 0x0409 and code page 0x04b0 give \StringFileInfo\040904b0\ProductName; both keys
    // used here fit the 64-character buffer.
    wsprintfW(path, L"\\StringFileInfo\\%04x%04x\\%s", translations[0].language, translations[0].codePage, key);
    wchar_t* text = nullptr;
    if (!library.VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&text), &length) || text == nullptr) {
        return false;
    }
    // length counts characters, the terminator among them where there is one.
    size_t used = wcsnlen(text, length);
    while (used > 0 && text[used - 1] == L' ') --used;
    // A value made only of spaces trims down to nothing and counts as missing.
    if (used == 0) return false;
    // A longer value is cut to capacity minus one characters, which leaves room for the
    // terminator.
    if (used >= capacity) used = capacity - 1;
    wmemcpy(name, text, used);
    name[used] = L'\0';
    return true;
}

void FileNameWithoutExe(const wchar_t* path, wchar_t* name, size_t capacity) {
    const wchar_t* separator = std::wcsrchr(path, L'\\');
    lstrcpynW(name, separator != nullptr ? separator + 1 : path, static_cast<int>(capacity));
    const size_t length = std::wcslen(name);
    // Only a name longer than the extension loses a final .exe in any letter case: Game.EXE gives
    // Game, while .exe alone stays.
    if (length > 4 && _wcsicmp(name + length - 4, L".exe") == 0) name[length - 4] = L'\0';
}

}  // namespace

void GameName(HINSTANCE module, wchar_t* name, size_t capacity) {
    if (capacity == 0) return;
    name[0] = L'\0';
    wchar_t path[MAX_PATH];
    const DWORD pathLength = GetModuleFileNameW(module, path, MAX_PATH);
    // A path that filled the buffer may be cut short, so it is not used and name stays empty.
    if (pathLength == 0 || pathLength >= MAX_PATH) return;
    const VersionLibrary& library = SystemVersionLibrary();
    if (library.GetFileVersionInfoSizeW != nullptr && library.GetFileVersionInfoW != nullptr &&
        library.VerQueryValueW != nullptr) {
        DWORD ignored = 0;
        const DWORD size = library.GetFileVersionInfoSizeW(path, &ignored);
        // When size is 0 the block is empty and the check below skips the read.
        std::vector<BYTE> block(size);
        if (size != 0 && library.GetFileVersionInfoW(path, 0, size, block.data())) {
            const struct {
                const wchar_t* key;
                const wchar_t* launchersOwn;
            } details[] = {{L"ProductName", L"" KESH_OWN_PRODUCT_NAME},
                           {L"FileDescription", L"" KESH_OWN_FILE_DESCRIPTION}};
            for (const auto& detail : details) {
                // A value matching the launcher's own is left in name, but the next key or the
                // file name fallback writes over it.
                if (VersionString(library, block, detail.key, name, capacity) &&
                    lstrcmpW(name, detail.launchersOwn) != 0) {
                    return;
                }
            }
        }
    }
    FileNameWithoutExe(path, name, capacity);
}

}  // namespace kesh
