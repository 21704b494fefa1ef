#include "launcher/system_paths_win32.h"

#include <cwchar>

#include "launcher/folder_failure_box_win32.h"

namespace kesh {
namespace {

bool ToAnsi(const wchar_t* path, char* ansi, size_t capacity) {
    // Under a UTF-8 code page every character converts, and neither the
    // best-fit flag nor the default-character report may be asked for.
    const bool utf8 = GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, path, -1, ansi,
                                           static_cast<int>(capacity), nullptr, utf8 ? nullptr : &usedDefault);
    if (length <= 0 || usedDefault) return false;
    // Exact means it comes back the same: a character that a double-byte
    // code page or a best fit turns into another would open another file.
    wchar_t back[MAX_PATH];
    const int backLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, back, MAX_PATH);
    return backLength > 0 && std::wcscmp(back, path) == 0;
}

bool ToShort(const wchar_t* path, wchar_t* shortForm, size_t capacity) {
    const DWORD length = GetShortPathNameW(path, shortForm, static_cast<DWORD>(capacity));
    return length > 0 && length < capacity;
}

// The folder part of a file's path (up to its last backslash), for the box.
void CutToFolder(wchar_t* path) {
    wchar_t* separator = std::wcsrchr(path, L'\\');
    if (separator != nullptr) *separator = L'\0';
}

bool IsFolder(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

PathForms SystemPathForms() { return {ToAnsi, ToShort}; }

bool ReadModulePath(HINSTANCE instance, const PathForms& forms, char* path) {
    wchar_t wide[MAX_PATH];
    const DWORD length = GetModuleFileNameW(instance, wide, MAX_PATH);
    // A path that filled the buffer was cut (and older systems leave it
    // without a terminator).
    const bool whole = length > 0 && length < MAX_PATH;
    wide[whole ? length : (length == 0 ? 0 : MAX_PATH - 1)] = L'\0';
    if (whole && ChooseAnsiPath(wide, forms, path, MAX_PATH) != AnsiPathForm::None) return true;
    path[0] = '\0';
    CutToFolder(wide);
    ShowUnnamableFolder(wide, FolderRole::Game);
    return false;
}

bool ReadStartFolder(const PathForms& forms, char* path) {
    wchar_t wide[MAX_PATH] = L"";
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, wide);
    // A buffer too small is left as it was, and the length returned is the
    // one it would need.
    if (length > 0 && length < MAX_PATH && ChooseAnsiPath(wide, forms, path, MAX_PATH) != AnsiPathForm::None)
        return true;
    if (length == 0 || length >= MAX_PATH) wide[0] = L'\0';
    path[0] = '\0';
    ShowUnnamableFolder(wide, FolderRole::Game);
    return false;
}

bool ReadTempPath(const PathForms& forms, char* path) {
    path[0] = '\0';
    wchar_t wide[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, wide);
    if (length == 0 || length >= MAX_PATH) return true;
    if (ChooseAnsiPath(wide, forms, path, MAX_PATH) != AnsiPathForm::None) return true;
    if (!IsFolder(wide)) return true;
    ShowUnnamableFolder(wide, FolderRole::Temp);
    return false;
}

}  // namespace kesh
