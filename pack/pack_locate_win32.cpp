// LocatePack: chooses between a pack file beside the executable and the pack
// appended to it, and turns an appended pack into a plain file.
#include <cstring>

#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"

DWORD g_dwCoreValue = 0;

namespace {

// The executable's path with its last 4 characters replaced by ".pck": the
// cut is by count, so "C:\run\launcher" gives "C:\run\laun.pck".
void FormExternalPackPath(const char* exePath, char* external) {
    lstrcpynA(external, exePath, MAX_PATH);
    size_t length = std::strlen(external);
    length = length > 4 ? length - 4 : 0;
    lstrcpynA(external + length, ".pck", static_cast<int>(MAX_PATH - length));
}

}  // namespace

bool CPackBlock::LocatePack(const char* exePath, char* packPath) {
    char external[MAX_PATH];
    FormExternalPackPath(exePath, external);
    if (FileExists(external)) {
        m_dwMode = kesh::pack::kModeRun;
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }

    // The executable's bytes, held for the time of LocatePack.
    kesh::UniqueGlobalMemory exe;
    DWORD exeSize = 0;
    {
        kesh::UniqueFile file = kesh::OpenForReading(exePath);
        if (!file) return false;
        // A file that cannot be read whole, whose trailer points outside it,
        // or whose pack cannot be held, is one without an appended pack.
        if (!kesh::pack::ReadWholeFile(file.get(), exe, exeSize)) {
            lstrcpynA(packPath, external, MAX_PATH);
            return true;
        }
    }
    const BYTE* exeBytes = static_cast<const BYTE*>(exe.get());
    kesh::pack::Trailer trailer;
    if (kesh::pack::ReadTrailer(exeBytes, exeSize, trailer) != kesh::pack::Result::Ok) {
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }

    const DWORD packSize = exeSize - trailer.packOffset;
    kesh::UniqueGlobalMemory pack(GlobalAlloc(GMEM_FIXED, packSize));
    if (!pack) {
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }
    g_dwCoreValue = trailer.coreValue;
    m_dwMode = trailer.mode;
    m_dwPackSize = packSize;
    m_pPackData = static_cast<BYTE*>(pack.release());
    std::memcpy(m_pPackData, exeBytes + trailer.packOffset, m_dwPackSize);

    DeleteFileRetry(packPath);
    {
        // CREATE_NEW: a file that survived the delete is not overwritten.
        kesh::UniqueFile out(CreateFileA(packPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out) {
            DWORD written = 0;
            WriteFile(out.get(), m_pPackData, m_dwPackSize, &written, nullptr);
        }
    }
    FreePackData();
    return true;
}
