// CPackBlock and CPackEntry: the pack in memory and the file and path
// operations that the pack subsystem shares.
//
// The operations live in files of their own by concern:
//   pack_block_win32.cpp   Init, FreePackData, file and path helpers
//   pack_extract_win32.cpp ExtractPack (and the call into compress.dll)
//   pack_locate_win32.cpp  LocatePack
//   media_export_win32.cpp ExportMedia
//   pack_removal_win32.cpp RemoveExtractedFiles, Release
// The byte formats themselves are portable: pack/pack_format.h.
#pragma once

#include <windows.h>

class CPackEntry {
public:
    void Init();
    // Called on the first node: links node behind the current last node.
    void Append(CPackEntry* node);

    CPackEntry* m_pNext;
    CPackEntry* m_pPrev;
    char m_szName[256];  // lower-cased, at most 255 characters
    BYTE* m_pData;       // points into the CPackBlock's buffer; not owned
    DWORD m_dwSize;
};

class CPackBlock {
public:
    void Init();
    void FreePackData();

    bool FileExists(const char* path);
    bool FolderExists(const char* path);
    void CutToFolder(char* path);
    void CutToFileName(char* path);
    void MakeFolders(const char* path);
    void DeleteFileRetry(const char* path);
    bool SaveFile(const char* path, const BYTE* data, DWORD size);

    bool LocatePack(const char* exePath, char* packPath);
    bool ExtractPack(const char* packPath);
    bool ExportMedia(const char* exeName);
    bool RemoveExtractedFiles();
    void Release();

    BYTE* m_pPackData;  // one fixed global-memory block, owned
    DWORD m_dwPackSize;
    CPackEntry* m_pFirstEntry;
    DWORD m_dwMode;  // 1 = media export, anything else = run
};

// The pack trailer's core value: 0 until a valid trailer was read.
extern DWORD g_dwCoreValue;
