// The arrays that CEXEBlock owns, listed once: Load hands them over,
// FreeContents frees them, and the tests check them, all by this list.
#pragma once

#include <windows.h>

#include <tuple>

#include "image/exe_block.h"

namespace kesh::image {

// How an owned array is given back.
enum class ArrayRelease {
    PathBuffer,  // new char[CEXEBlock::kPathBufferSize], made with the object; Load leaves it alone
    Array,       // new T[], freed with delete[]
    Texts,       // new char*[count], each text new char[]: the count member says how many
    Code,        // committed executable memory (VirtualAlloc), released whole
};

template <typename T>
struct OwnedArray {
    using Element = T;

    T* CEXEBlock::*pointer;
    // The count that describes the array (several arrays share one); null when none does.
    DWORD CEXEBlock::*count;
    ArrayRelease release;
    const char* name;  // the member's name, for messages
};

// In the order of the fields.
inline constexpr auto kOwnedArrays = std::make_tuple(
    OwnedArray<char>{&CEXEBlock::m_pTitle, nullptr, ArrayRelease::Array, "m_pTitle"},
    OwnedArray<char>{&CEXEBlock::m_pStartFolder, nullptr, ArrayRelease::PathBuffer, "m_pStartFolder"},
    OwnedArray<char>{&CEXEBlock::m_pWorkFolder, nullptr, ArrayRelease::PathBuffer, "m_pWorkFolder"},
    OwnedArray<char>{&CEXEBlock::m_pExePath, nullptr, ArrayRelease::PathBuffer, "m_pExePath"},
    OwnedArray<DWORD>{&CEXEBlock::m_pLibrarySlots, &CEXEBlock::m_dwLibraryCount, ArrayRelease::Array,
                      "m_pLibrarySlots"},
    OwnedArray<char*>{&CEXEBlock::m_pLibraryNames, &CEXEBlock::m_dwLibraryCount, ArrayRelease::Texts,
                      "m_pLibraryNames"},
    OwnedArray<DWORD>{&CEXEBlock::m_pLibraryDone, &CEXEBlock::m_dwLibraryCount, ArrayRelease::Array, "m_pLibraryDone"},
    OwnedArray<DWORD>{&CEXEBlock::m_pReferenceOffsets, &CEXEBlock::m_dwReferenceCount, ArrayRelease::Array,
                      "m_pReferenceOffsets"},
    OwnedArray<DWORD>{&CEXEBlock::m_pReferenceTypes, &CEXEBlock::m_dwReferenceCount, ArrayRelease::Array,
                      "m_pReferenceTypes"},
    OwnedArray<DWORD>{&CEXEBlock::m_pReferenceValues, &CEXEBlock::m_dwReferenceCount, ArrayRelease::Array,
                      "m_pReferenceValues"},
    OwnedArray<char*>{&CEXEBlock::m_pErrorTexts, &CEXEBlock::m_dwErrorTextCount, ArrayRelease::Texts, "m_pErrorTexts"},
    OwnedArray<BYTE>{&CEXEBlock::m_pCode, &CEXEBlock::m_dwCodeSize, ArrayRelease::Code, "m_pCode"},
    OwnedArray<DWORD>{&CEXEBlock::m_pFunctionSlots, &CEXEBlock::m_dwFunctionCount, ArrayRelease::Array,
                      "m_pFunctionSlots"},
    OwnedArray<char*>{&CEXEBlock::m_pFunctionNames, &CEXEBlock::m_dwFunctionCount, ArrayRelease::Texts,
                      "m_pFunctionNames"},
    OwnedArray<char*>{&CEXEBlock::m_pStrings, &CEXEBlock::m_dwStringCount, ArrayRelease::Texts, "m_pStrings"},
    OwnedArray<BYTE>{&CEXEBlock::m_pDataRecords, &CEXEBlock::m_dwDataCount, ArrayRelease::Array, "m_pDataRecords"},
    OwnedArray<char*>{&CEXEBlock::m_pDataStrings, &CEXEBlock::m_dwDataCount, ArrayRelease::Texts, "m_pDataStrings"},
    OwnedArray<DWORD>{&CEXEBlock::m_pVariableAllocOffsets, &CEXEBlock::m_dwVariableAllocCount, ArrayRelease::Array,
                      "m_pVariableAllocOffsets"},
    OwnedArray<DWORD>{&CEXEBlock::m_pVariableAllocKinds, &CEXEBlock::m_dwVariableAllocCount, ArrayRelease::Array,
                      "m_pVariableAllocKinds"},
    OwnedArray<BYTE>{&CEXEBlock::m_pStructurePatterns, &CEXEBlock::m_dwStructurePatternSize, ArrayRelease::Array,
                     "m_pStructurePatterns"});

// Calls visit(const OwnedArray<T>&) for every entry, in order.
template <typename Visit>
void ForEachOwnedArray(Visit&& visit) {
    std::apply([&](const auto&... array) { (visit(array), ...); }, kOwnedArrays);
}

}  // namespace kesh::image
