#include "launcher/ansi_path.h"

#include <cwchar>

namespace kesh {
namespace {

constexpr size_t kWideCapacity = 260;

// The short form of the folders with the last part (after the last
// backslash) as it is; false when the path has no folder of its own to
// shorten or the result does not fit.
bool ShortFoldersLongName(const wchar_t* path, const PathForms& forms, wchar_t* joined) {
    const wchar_t* separator = std::wcsrchr(path, L'\\');
    if (separator == nullptr) return false;
    const size_t folderLength = static_cast<size_t>(separator - path);
    // A drive's root ("C:") is its own short form, and on its own would name
    // the drive's current folder instead.
    if (folderLength <= 2 || folderLength >= kWideCapacity) return false;
    wchar_t folder[kWideCapacity];
    std::wmemcpy(folder, path, folderLength);
    folder[folderLength] = L'\0';
    if (!forms.toShort(folder, joined, kWideCapacity)) return false;
    const size_t shortLength = std::wcslen(joined);
    const size_t rest = std::wcslen(separator);  // the separator and the last part
    if (shortLength + rest >= kWideCapacity) return false;
    std::wmemcpy(joined + shortLength, separator, rest + 1);
    return true;
}

}  // namespace

AnsiPathForm ChooseAnsiPath(const wchar_t* path, const PathForms& forms, char* ansi, size_t capacity) {
    if (capacity > kWideCapacity) capacity = kWideCapacity;
    if (forms.toAnsi(path, ansi, capacity)) return AnsiPathForm::Exact;
    wchar_t shortForm[kWideCapacity];
    if (ShortFoldersLongName(path, forms, shortForm) && forms.toAnsi(shortForm, ansi, capacity))
        return AnsiPathForm::Short;
    if (forms.toShort(path, shortForm, kWideCapacity) && forms.toAnsi(shortForm, ansi, capacity))
        return AnsiPathForm::Short;
    if (capacity != 0) ansi[0] = '\0';
    return AnsiPathForm::None;
}

}  // namespace kesh
