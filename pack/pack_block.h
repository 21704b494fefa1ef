// CPackBlock and CPackEntry: the pack in memory and the file and path
// operations that the pack subsystem shares.
//
// The operations live in files of their own by concern:
//   pack_block_win32.cpp   Init, FreePackData, file and path helpers
//   pack_source_win32.cpp  the pack's file, read in pieces of bounded size
//   pack_check_win32.cpp   the pack checked against its integrity record
//   entry_writer_win32.cpp entry files: folders once, checked writes
//   pack_extract_win32.cpp ExtractPack (and the calls into compress.dll)
//   block_expansion_win32.cpp a block stream expanded on several threads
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
    BYTE* m_pData;       // null: entry data is never held after it is written
    DWORD m_dwSize;
    // Where the data lies in the pack's file (m_szPackFile), so the media
    // export can copy it from there; meaningless for an expanded pack.
    DWORD m_dwDataOffset;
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

    // Chooses the pack: the file beside the executable, or the one appended to
    // it. packPath then names the file that holds the pack (the external file,
    // or the executable itself with the pack at m_dwPackOffset); nothing is
    // copied or written.
    bool LocatePack(const char* exePath, char* packPath);
    // Reads the pack from packPath at m_dwPackOffset in pieces of bounded size
    // and writes each entry as it passes, checking the pack against its
    // integrity record, if it carries one, on the way. False, after a box,
    // when the file cannot be opened, the pack ends on a damaged entry or
    // does not match its record (the game's files are damaged or
    // incomplete), when a compressed pack meets media export mode, or when an
    // entry cannot be written whole (the box names the folder and the
    // reason); false without a box when the player stopped it. What was
    // written is then removed.
    bool ExtractPack(const char* packPath);
    // Writes the media entries into a new folder in the current folder,
    // named after exeName (the executable's file name), with a copy of the
    // executable (read by its full path) whose pack no longer holds the ones
    // written (an entry whose name is not written, a device's or one whose
    // path would pass the limit, keeps its data there); a signed
    // executable's copy loses its certificate table and security directory.
    // False when no folder name is free or the executable cannot be opened
    // (the buffer then stays) or read; false after a box that names it when
    // a media file or the copy could not be written, and false without a
    // box when the player stopped it: nothing of the export then stays.
    // Otherwise the buffer is freed.
    bool ExportMedia(const char* exeName);
    // Best effort: deletes, in the work folder, every listed file that
    // extraction may have written, compress.dll and debug.txt, then the
    // folders that are left empty. Always true.
    bool RemoveExtractedFiles();
    // Deletes the program image from the work folder, frees the buffer and
    // every entry.
    void Release();

    // Null: the pack is read in pieces and never held in one block. The field
    // and FreePackData keep their places so that the class keeps its layout
    // and its operations.
    BYTE* m_pPackData;
    DWORD m_dwPackSize;
    CPackEntry* m_pFirstEntry;
    DWORD m_dwMode;  // kModeMediaExport (pack/pack_format.h) or any other value = run
    // Where the pack begins in the file that LocatePack names: the trailer's
    // pack offset for an appended pack, 0 for a pack file.
    DWORD m_dwPackOffset;
    // Where the pack as stored ends in that file, its integrity record
    // included: where the trailer begins for an appended pack; 0 for a pack
    // file, which ends with the file.
    DWORD m_dwPackEnd;
    // The full path of the file ExtractPack read the pack from; the media
    // export reads the media entries' data from it again.
    char m_szPackFile[MAX_PATH];
};

// The pack trailer's core value: 0 until a valid trailer was read.
extern DWORD g_dwCoreValue;
