// CPackBlock and CPackEntry: the pack in memory and the file and path
// operations that the pack subsystem shares.
//
// The operations live in files of their own by concern:
//   pack_block_win32.cpp   Init, FreePackData, file and path helpers
//   pack_source_win32.cpp  the pack's file, read in views of bounded size
//   entry_writer_win32.cpp entry files: folders once, checked writes
//   pack_extract_win32.cpp ExtractPack (and the calls into compress.dll)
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
    BYTE* m_pData;       // null: entry data is never held after it is written
    DWORD m_dwSize;
    // Where the data lies in the pack's file (m_szPackFile), so the media
    // export can copy it from there; meaningless for an expanded pack.
    DWORD m_dwDataOffset;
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

    // Chooses the pack: the file beside the executable, or the one appended to
    // it. packPath then names the file that holds the pack (the external file,
    // or the executable itself with the pack at m_dwPackOffset); nothing is
    // copied or written.
    bool LocatePack(const char* exePath, char* packPath);
    // Reads the pack from packPath at m_dwPackOffset in views of bounded size
    // and writes each entry as it passes. False when the file cannot be
    // opened, when a compressed pack meets media export mode, or when an
    // entry cannot be written whole: then what was written is removed and a
    // box names the folder and the reason.
    bool ExtractPack(const char* packPath);
    bool ExportMedia(const char* exeName);
    bool RemoveExtractedFiles();
    void Release();

    BYTE* m_pPackData;  // one fixed global-memory block, owned; no reader needs one now
    DWORD m_dwPackSize;
    CPackEntry* m_pFirstEntry;
    DWORD m_dwMode;  // 1 = media export, anything else = run
    // Where the pack begins in the file that LocatePack names: the trailer's
    // pack offset for an appended pack, 0 for a pack file.
    DWORD m_dwPackOffset;
    // The full path of the file ExtractPack read the pack from; the media
    // export reads the media entries' data from it again.
    char m_szPackFile[MAX_PATH];
};

// The pack trailer's core value: 0 until a valid trailer was read.
extern DWORD g_dwCoreValue;
