// CEXEBlock: the process's one loaded program image, its link and its run.
//
// The operations live in files of their own by concern:
//   exe_block_win32.cpp      construction, SetWorkFolder, Load, FileExists, FreeContents
//   link_libraries_win32.cpp Link, first half: libraries, GlobStruct, construction, display
//   link_references_win32.cpp Link, second half: spaces, references, patching
//   run_teardown_win32.cpp   Run, FreeProgramData, UnloadLibraries
//   check_directx_win32.cpp  CheckDirectX, which runs directx/'s gate
#pragma once

#include <windows.h>

class CEXEBlock {
public:
    CEXEBlock();
    virtual ~CEXEBlock();

    // Stores the work folder path and the pack trailer's core value. Always true.
    bool SetWorkFolder(const char* path, DWORD coreValue);
    // Reads the program image file. False only when the file cannot be opened
    // (or is refused as damaged); the object then keeps its previous values.
    bool Load(const char* path);
    // True when the file can be opened for reading (existing file, read sharing).
    bool FileExists(const char* name);

    // The DirectX requirement gate; false when the user was shown the error box.
    bool CheckDirectX(unsigned char suppress);

    // Loads and wires the libraries, creates the spaces and patches the code.
    // On a failure with a message, *errorText receives an owned 1024-byte text.
    bool Link(HINSTANCE instance, char** errorText, char* commandLine);
    // Enters the program's code when linked is true; returns linked.
    bool Run(bool linked);
    // Releases the program's allocations and spaces, closes the display.
    DWORD FreeProgramData();
    // Frees the object's memory; destructs and unloads the libraries when linked.
    void UnloadLibraries();
    // Frees everything the object owns; a second call finds nothing to free.
    void FreeContents();

    DWORD m_dwDisplayMode;
    DWORD m_dwDisplayWidth;
    DWORD m_dwDisplayHeight;
    DWORD m_dwDisplayDepth;
    char* m_pTitle;        // 1024 bytes, the 256 title bytes at its start
    char* m_pStartFolder;  // 261 bytes
    char* m_pWorkFolder;   // 261 bytes
    char* m_pExePath;      // 261 bytes
    DWORD m_dwCoreValue;
    DWORD m_dwLibraryCount;
    DWORD* m_pLibrarySlots;
    char** m_pLibraryNames;
    DWORD* m_pLibraryDone;
    DWORD m_dwReferenceCount;
    DWORD* m_pReferenceOffsets;
    DWORD* m_pReferenceTypes;
    DWORD* m_pReferenceValues;
    // The next three are one error record whose address the core library gets:
    // they must stay adjacent and in this order.
    DWORD m_dwRuntimeErrorDWORD;
    DWORD m_dwRuntimeErrorLineDWORD;
    DWORD m_dwRuntimeErrorReserved;
    DWORD m_dwErrorTextCount;
    char** m_pErrorTexts;
    DWORD m_dwCodeSize;
    BYTE* m_pCode;  // executable memory of 4 x m_dwCodeSize bytes
    DWORD m_dwFunctionCount;
    DWORD* m_pFunctionSlots;
    char** m_pFunctionNames;
    DWORD m_dwStringCount;
    char** m_pStrings;
    DWORD m_dwDataCount;
    BYTE* m_pDataRecords;  // 10 x D bytes, plus one so that it is never null
    char** m_pDataStrings;
    DWORD m_dwVariableSpaceSize;
    BYTE* m_pVariableSpace;  // owned by the core library
    DWORD m_dwDataSpaceSize;
    BYTE* m_pDataSpace;  // owned by the core library
    DWORD m_dwVariableAllocCount;
    DWORD* m_pVariableAllocOffsets;
    DWORD* m_pVariableAllocKinds;
    DWORD m_dwStructurePatternSize;
    BYTE* m_pStructurePatterns;  // P bytes, plus one so that it is never null
};

// The process's program image: constructed before WinMain, destroyed at exit.
extern CEXEBlock g_ExeBlock;
