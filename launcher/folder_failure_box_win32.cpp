/*
 * Shows the two boxes for a folder that refuses the run. The ANSI box names the folder that holds
 * the work folder and gives the system's reason. The UTF-16 box is for a folder the ANSI calls
 * cannot name, worded by whether that folder is the game's own or TEMP.
 */
#include "launcher/folder_failure_box_win32.h"

#include <string>

#include "common/system_error_text_win32.h"

void ShowWorkFolderFailure(const char* folder, DWORD error) {
    // The reason is the text kesh::SystemErrorText gives for error, set between the folder's name
    // and the advice, so the player sees both what failed and why.
    const std::string message = std::string("The game cannot make its work folder in\n") + folder + "\n\n" +
                                kesh::SystemErrorText<char>(error) +
                                "\n\nMake sure that folder exists and can be written to (or set TEMP to one that "
                                "can), then start the game again.";
    MessageBoxA(nullptr, message.c_str(), "Error", MB_OK | MB_ICONERROR);
}

void ShowUnnamableFolder(const wchar_t* folder, FolderRole role) {
    // wsprintfW writes at most 1024 characters; a folder path is at most 259.
    wchar_t message[1024];
    // FolderRole::Temp asks the player to point TEMP elsewhere; the game role asks them to move
    // the game to a short, plain folder.
    if (role == FolderRole::Temp) {
        wsprintfW(message,
                  L"The game cannot make its work folder in the temp folder\n%s\n\nThe name of that folder holds "
                  L"characters that this computer's language for non-Unicode programs cannot show. Set TEMP to a "
                  L"folder with a plain name (for example C:\\Temp), then start the game again.",
                  folder);
    } else {
        wsprintfW(message,
                  L"The game cannot run from the folder\n%s\n\nThe path of that folder is too long, or holds "
                  L"characters that this computer's language for non-Unicode programs cannot show. Move the game to "
                  L"a folder with a short, plain name (for example C:\\Games), then start it again.",
                  folder);
    }
    MessageBoxW(nullptr, message, L"Error", MB_OK | MB_ICONERROR);
}
