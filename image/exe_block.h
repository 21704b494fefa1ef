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

#include <cstddef>

class CEXEBlock {
public:
    // Bytes of each path buffer (start folder, work folder, executable path).
    static constexpr size_t kPathBufferSize = 261;

    // Every path buffer is allocated and empty; everything else is zero or
    // null, but the display mode, which is 1.
    CEXEBlock() = default;
    virtual ~CEXEBlock();
    CEXEBlock(const CEXEBlock&) = delete;
    CEXEBlock& operator=(const CEXEBlock&) = delete;

    // Stores the work folder path and the pack trailer's core value. Always true.
    bool SetWorkFolder(const char* path, DWORD coreValue);
    // Reads the program image file. False only when the file cannot be opened
    // (or is refused as damaged); the object then keeps its previous values.
    // On success, whatever an earlier Load gave the object is freed first.
    bool Load(const char* path);
    // True when the file can be opened for reading (existing file, read sharing).
    bool FileExists(const char* name);

    // The DirectX requirement gate; false when the user was shown the error box.
    bool CheckDirectX(unsigned char suppress);

    // Loads and wires the libraries, creates the spaces and patches the code.
    // On a failure with a message, *errorText receives an owned text of
    // kesh::kErrorTextSize bytes (image/link_error_text.h).
    bool Link(HINSTANCE instance, char** errorText, char* commandLine);
    // Enters the program's code when linked is true; returns linked.
    bool Run(bool linked);
    // Releases the program's allocations and spaces, closes the display.
    DWORD FreeProgramData();
    // Frees the object's memory; destructs and unloads the libraries when linked.
    void UnloadLibraries();
    // Frees everything the object owns (image/exe_block_arrays.h lists it);
    // a second call finds nothing to free.
    void FreeContents();

    DWORD m_dwDisplayMode = 1;
    DWORD m_dwDisplayWidth = 0;
    DWORD m_dwDisplayHeight = 0;
    DWORD m_dwDisplayDepth = 0;
    char* m_pTitle = nullptr;  // 1024 bytes, the 256 title bytes at its start
    char* m_pStartFolder = new char[kPathBufferSize]();
    char* m_pWorkFolder = new char[kPathBufferSize]();
    char* m_pExePath = new char[kPathBufferSize]();
    DWORD m_dwCoreValue = 0;
    DWORD m_dwLibraryCount = 0;
    DWORD* m_pLibrarySlots = nullptr;
    char** m_pLibraryNames = nullptr;
    DWORD* m_pLibraryDone = nullptr;
    DWORD m_dwReferenceCount = 0;
    DWORD* m_pReferenceOffsets = nullptr;
    DWORD* m_pReferenceTypes = nullptr;
    DWORD* m_pReferenceValues = nullptr;
    // The next three are one error record whose address the core library gets:
    // they must stay adjacent and in this order.
    DWORD m_dwRuntimeErrorDWORD = 0;
    DWORD m_dwRuntimeErrorLineDWORD = 0;
    DWORD m_dwRuntimeErrorReserved = 0;
    DWORD m_dwErrorTextCount = 0;
    char** m_pErrorTexts = nullptr;
    DWORD m_dwCodeSize = 0;
    BYTE* m_pCode = nullptr;  // executable memory of 4 x m_dwCodeSize bytes
    DWORD m_dwFunctionCount = 0;
    DWORD* m_pFunctionSlots = nullptr;
    char** m_pFunctionNames = nullptr;
    DWORD m_dwStringCount = 0;
    char** m_pStrings = nullptr;
    DWORD m_dwDataCount = 0;
    BYTE* m_pDataRecords = nullptr;  // 10 x D bytes, plus one so that it is never null
    char** m_pDataStrings = nullptr;
    DWORD m_dwVariableSpaceSize = 0;
    BYTE* m_pVariableSpace = nullptr;  // owned by the core library
    DWORD m_dwDataSpaceSize = 0;
    BYTE* m_pDataSpace = nullptr;  // owned by the core library
    DWORD m_dwVariableAllocCount = 0;
    DWORD* m_pVariableAllocOffsets = nullptr;
    DWORD* m_pVariableAllocKinds = nullptr;
    DWORD m_dwStructurePatternSize = 0;
    BYTE* m_pStructurePatterns = nullptr;  // P bytes, plus one so that it is never null
};

// The process's program image: constructed before WinMain, destroyed at exit.
extern CEXEBlock g_ExeBlock;
