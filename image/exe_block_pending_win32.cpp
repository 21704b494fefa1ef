// Placeholder until the program image reader lands: nothing can be loaded.
#include <cstring>

#include "image/exe_block.h"

CEXEBlock g_ExeBlock;

namespace {
// lstrcpynA in SetWorkFolder writes at most 261 bytes into this buffer, terminator included.
char* NewFolderBuffer() {
    char* buffer = new char[261];
    buffer[0] = '\0';
    return buffer;
}
}  // namespace

// Zeroes every member from m_dwDisplayMode to m_pStructurePatterns inclusive, then sets display
// mode 1 and gives each path buffer an empty string.
CEXEBlock::CEXEBlock() {
    std::memset(static_cast<void*>(&m_dwDisplayMode), 0,
                reinterpret_cast<char*>(&m_pStructurePatterns + 1) - reinterpret_cast<char*>(&m_dwDisplayMode));
    m_dwDisplayMode = 1;
    m_pStartFolder = NewFolderBuffer();
    m_pWorkFolder = NewFolderBuffer();
    m_pExePath = NewFolderBuffer();
}
CEXEBlock::~CEXEBlock() { FreeContents(); }
bool CEXEBlock::SetWorkFolder(const char* path, DWORD coreValue) {
    if (m_pWorkFolder) lstrcpynA(m_pWorkFolder, path, 261);
    m_dwCoreValue = coreValue;
    return true;
}
// Both always fail, so nothing is ever loaded.
bool CEXEBlock::Load(const char*) { return false; }
bool CEXEBlock::FileExists(const char*) { return false; }
void CEXEBlock::FreeContents() {
    delete[] m_pStartFolder;
    delete[] m_pWorkFolder;
    delete[] m_pExePath;
    // Nulled so that a later call deletes nothing twice.
    m_pStartFolder = m_pWorkFolder = m_pExePath = nullptr;
}
