#include <cstring>

#include "image/exe_block.h"
#include "launcher/debugger_handshake_win32.h"
#include "launcher/error_text.h"
#include "launcher/launch_sequence_win32.h"

void LinkAndRun(HINSTANCE instance, char** errorSlot) {
    const bool linked = g_ExeBlock.Link(instance, errorSlot, g_pCommandLine);
    DebuggerHandshake();
    g_ExeBlock.Run(linked);

    const DWORD number = g_ExeBlock.m_dwRuntimeErrorDWORD;
    if (number == 0) return;
    // A text that Link stored is replaced, as the runtime error is what the user must see.
    delete[] * errorSlot;
    *errorSlot = new char[kesh::kErrorTextSize];
    kesh::FormatRuntimeError(*errorSlot, kesh::kErrorTextSize, number, g_ExeBlock.m_pErrorTexts,
                             g_ExeBlock.m_dwErrorTextCount, g_ExeBlock.m_dwRuntimeErrorLineDWORD);
}
