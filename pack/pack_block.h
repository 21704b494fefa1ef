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
//
// Relative paths are taken from the process's current folder. Every
// operation returns with the current folder as it found it.
#pragma once

#include <windows.h>

// One node of the entry list.
class CPackEntry {
public:
    // Empties the node; frees nothing.
    void Init();
    // Called on the first node: links node (made with new) behind the current
    // last node. The list's nodes belong to the CPackBlock whose
    // m_pFirstEntry heads it.
    void Append(CPackEntry* node);

    CPackEntry* m_pNext;
    CPackEntry* m_pPrev;
    char m_szName[256];  // lower-cased, at most 255 characters
    BYTE* m_pData;       // points into the CPackBlock's buffer; not owned
    DWORD m_dwSize;
};

class CPackBlock {
public:
    // Empties the block: no buffer, no entries. Frees nothing.
    void Init();
    // Frees the pack buffer. The entries' data pointed into it and must not
    // be read afterwards; the entries themselves stay.
    void FreePackData();

    // True when the file exists and can be opened for reading with read
    // sharing; it is closed again at once.
    bool FileExists(const char* path);
    // True when path names a folder that can be made current.
    bool FolderExists(const char* path);
    // In place: see pack/pack_paths.h.
    void CutToFolder(char* path);
    void CutToFileName(char* path);
    // Creates each missing folder of a path whose folders end in "\" (a
    // last part without one is a file name and is not made); stops at the
    // first level that cannot be entered.
    void MakeFolders(const char* path);
    // Best effort: deletes the file, and tries once more after looking it up.
    void DeleteFileRetry(const char* path);
    // Makes the folders on the way, replaces the file with the size bytes of
    // data (the caller's) and cuts what an older file had beyond them. False
    // only when the file cannot be opened for writing.
    bool SaveFile(const char* path, const BYTE* data, DWORD size);

    // Chooses the pack: the ".pck" file beside the executable (run mode),
    // else the pack appended to the executable, whose trailer sets m_dwMode
    // and g_dwCoreValue and which is written to packPath (MAX_PATH
    // characters; a file there is deleted first, and one that survives the
    // delete is not overwritten). Holds no buffer afterwards. False only
    // when the executable cannot be opened.
    bool LocatePack(const char* exePath, char* packPath);
    // Reads the pack file into the block's buffer (owned until FreePackData
    // or Release) and lists its entries (owned until Release); in run mode
    // writes each entry below the work folder. False when the file cannot be
    // opened, or when a compressed pack is met in media export mode, after
    // telling the user so in a message box.
    bool ExtractPack(const char* packPath);
    // Writes the media entries into a new folder beside exeName (a file name
    // in the current folder), with a copy of the executable whose pack no
    // longer holds them. False when no folder name is free or the executable
    // cannot be opened (the buffer then stays) or read; otherwise the buffer
    // is freed.
    bool ExportMedia(const char* exeName);
    // Best effort: deletes, in the work folder, every listed file that
    // extraction may have written, compress.dll and debug.txt, then the
    // folders that are left empty. Always true.
    bool RemoveExtractedFiles();
    // Deletes the program image from the work folder, frees the buffer and
    // every entry.
    void Release();

    BYTE* m_pPackData;  // one fixed global-memory block, owned
    DWORD m_dwPackSize;
    CPackEntry* m_pFirstEntry;
    DWORD m_dwMode;  // kModeMediaExport (pack/pack_format.h) or any other value = run
};

// The pack trailer's core value: 0 until a valid trailer was read.
extern DWORD g_dwCoreValue;
