/*
 * Shows an error text in a plain message box, first making the arrow cursor visible, and adds the
 * GlobStruct's extra text once that structure exists.
 */
#include <string>

#include "image/core_interface.h"
#include "launcher/error_text.h"
#include "launcher/launch_sequence_win32.h"

void ShowErrorBox(const char* errorText) {
    ShowCursor(TRUE);
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
    const unsigned char* field = g_pGlobStruct != nullptr ? g_pGlobStruct + kesh::glob::kWorkFolderPath : nullptr;
    const std::string message = kesh::ComposeErrorMessage(errorText, field);
    MessageBoxA(nullptr, message.c_str(), "Error", MB_OK);
}
