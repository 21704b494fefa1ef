#include "launcher/folder_failure_box_win32.h"

#include <string>

namespace {

// The system's own words for the error, without the line break it ends with.
std::string SystemReason(DWORD error) {
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty()) reason = "system error " + std::to_string(error);
    return reason;
}

}  // namespace

void ShowWorkFolderFailure(const char* folder, DWORD error) {
    const std::string message = std::string("The game cannot make its work folder in\n") + folder + "\n\n" +
                                SystemReason(error) +
                                "\n\nMake sure that folder exists and can be written to (or set TEMP to one that "
                                "can), then start the game again.";
    MessageBoxA(nullptr, message.c_str(), "Error", MB_OK | MB_ICONERROR);
}
