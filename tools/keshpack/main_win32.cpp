// keshpack.exe: the arguments as UTF-16, handed on as UTF-8, so that a path
// in any language reaches the wide file functions unchanged.
#include <windows.h>

#include <iostream>

#include "tools/keshpack/commands/commands.h"
#include "tools/keshpack/system/system_message_win32.h"

int wmain(int argc, wchar_t** argv) {
    // Names are printed as UTF-8; a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(kesh::keshpack::Utf8FromWide(argv[i]));
    const int code = kesh::keshpack::RunKeshpack(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
