// The paths the system hands over in UTF-16, made into paths of the ANSI
// code page, in which the launcher opens every file and folder: the path
// itself when every character converts exactly, else its short (8.3) form
// when that converts exactly, else none. A path with a character the code
// page cannot hold would otherwise name some other file, or nothing.
#pragma once

#include <cstddef>
#include <functional>

namespace kesh {

// How the choice sees the system. toAnsi: the path in the ANSI code page,
// true only when every character converts exactly and it fits capacity
// bytes with its terminator. toShort: the short form of an existing path,
// false when the system gives none or it does not fit capacity characters.
struct PathForms {
    std::function<bool(const wchar_t* path, char* ansi, size_t capacity)> toAnsi;
    std::function<bool(const wchar_t* path, wchar_t* shortForm, size_t capacity)> toShort;
};

enum class AnsiPathForm {
    Exact,  // the path as the system gave it
    Short,  // a short form of it, naming the same file or folder
    None,   // no form that the code page holds; ansi is empty
};

// ansi holds capacity bytes (at most 260 are used). When only the folders
// need it, the last part keeps its own name ("C:\XY~1\My Game.exe"): the
// pack file beside a game and its host window are named after the file.
AnsiPathForm ChooseAnsiPath(const wchar_t* path, const PathForms& forms, char* ansi, size_t capacity);

}  // namespace kesh
