// Placeholder until the pack reader lands: a launcher built with it behaves as
// one without a pack (extraction fails, the run ends with exit code 1).
#include "pack/pack_block.h"

DWORD g_dwCoreValue = 0;

void CPackEntry::Init() {
    m_pNext = m_pPrev = nullptr;
    m_szName[0] = '\0';
    m_pData = nullptr;
    m_dwSize = 0;
}
void CPackEntry::Append(CPackEntry*) {}

void CPackBlock::Init() {
    m_pPackData = nullptr;
    m_dwPackSize = 0;
    m_pFirstEntry = nullptr;
}
void CPackBlock::FreePackData() {}
bool CPackBlock::FileExists(const char*) { return false; }
bool CPackBlock::FolderExists(const char*) { return false; }
void CPackBlock::CutToFolder(char*) {}
void CPackBlock::CutToFileName(char*) {}
void CPackBlock::MakeFolders(const char*) {}
void CPackBlock::DeleteFileRetry(const char*) {}
bool CPackBlock::SaveFile(const char*, const BYTE*, DWORD) { return false; }
bool CPackBlock::LocatePack(const char*, char*) { return false; }
bool CPackBlock::ExtractPack(const char*) { return false; }
bool CPackBlock::ExportMedia(const char*) { return false; }
bool CPackBlock::RemoveExtractedFiles() { return true; }
void CPackBlock::Release() {}
