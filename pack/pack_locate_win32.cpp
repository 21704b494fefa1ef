// LocatePack: chooses between a pack file beside the executable and the pack
// appended to it, and turns an appended pack into a plain file.
#include <cstring>

#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_handles_win32.h"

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

// Holds the executable's bytes for the time of LocatePack.
class FileBlock {
public:
    ~FileBlock() {
        if (m_data != nullptr) GlobalFree(m_data);
    }
    bool Read(HANDLE file) { return kesh::pack::ReadWholeFile(file, m_data, m_size); }
    const BYTE* Data() const { return m_data; }
    DWORD Size() const { return m_size; }

private:
    BYTE* m_data = nullptr;
    DWORD m_size = 0;
};

}  // namespace

bool CPackBlock::LocatePack(const char* exePath, char* packPath) {
    char external[MAX_PATH];
    FormExternalPackPath(exePath, external);
    if (FileExists(external)) {
        m_dwMode = kesh::pack::kModeRun;
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }

    FileBlock exe;
    {
        kesh::pack::FileHandle file(kesh::pack::OpenForReading(exePath));
        if (!file.IsOpen()) return false;
        // A file that cannot be read whole, whose trailer points outside it,
        // or whose pack cannot be held, is one without an appended pack.
        if (!exe.Read(file.Get())) {
            lstrcpynA(packPath, external, MAX_PATH);
            return true;
        }
    }
    kesh::pack::Trailer trailer;
    if (kesh::pack::ReadTrailer(exe.Data(), exe.Size(), trailer) != kesh::pack::Result::Ok) {
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }

    const DWORD packSize = exe.Size() - trailer.packOffset;
    BYTE* pack = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, packSize));
    if (pack == nullptr) {
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }
    g_dwCoreValue = trailer.coreValue;
    m_dwMode = trailer.mode;
    m_dwPackSize = packSize;
    m_pPackData = pack;
    std::memcpy(m_pPackData, exe.Data() + trailer.packOffset, m_dwPackSize);

    DeleteFileRetry(packPath);
    {
        // CREATE_NEW: a file that survived the delete is not overwritten.
        kesh::pack::FileHandle out(CreateFileA(packPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out.IsOpen()) {
            DWORD written = 0;
            WriteFile(out.Get(), m_pPackData, m_dwPackSize, &written, nullptr);
        }
    }
    FreePackData();
    return true;
}
