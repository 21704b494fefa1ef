// LocatePack: chooses between a pack file beside the executable and the pack
// appended to it. Only the trailer is read here; the pack itself is read
// where it lies, by ExtractPack.
#include <cstring>

#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_source_win32.h"
#include "pack/signed_image.h"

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

// The format's offsets are 32-bit: a file of 4 GiB or more holds no pack
// that the trailer could describe.
constexpr uint64_t kLargestPackedFile = 0xFFFFFFFFu;

// Where the appended pack ends: at the file's end, or before the padding and
// certificate table that signing the game appended after it.
uint64_t PackEnd(const kesh::pack::PackSource& exe) {
    return kesh::pack::InspectSignedImage(exe.Size(), exe.Reader()).packEnd;
}

}  // namespace

bool CPackBlock::LocatePack(const char* exePath, char* packPath) {
    char external[MAX_PATH];
    FormExternalPackPath(exePath, external);
    if (FileExists(external)) {
        m_dwMode = kesh::pack::kModeRun;
        m_dwPackOffset = 0;
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }

    kesh::pack::PackSource exe;
    if (!exe.Open(exePath)) return false;
    uint8_t tail[kesh::pack::kTrailerSize];
    kesh::pack::Trailer trailer;
    // A file whose trailer cannot be read, or points outside it, is one
    // without an appended pack: the external path then names nothing.
    const uint64_t end = exe.Size() <= kLargestPackedFile ? PackEnd(exe) : 0;
    if (end < sizeof tail || !exe.ReadAt(end - sizeof tail, tail, sizeof tail) ||
        kesh::pack::ReadTrailerOfTail(tail, end, trailer) != kesh::pack::Result::Ok) {
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }
    g_dwCoreValue = trailer.coreValue;
    m_dwMode = trailer.mode;
    m_dwPackOffset = trailer.packOffset;
    m_dwPackSize = static_cast<DWORD>(end - trailer.packOffset);
    m_dwPackEnd = static_cast<DWORD>(end - kesh::pack::kTrailerSize);
    lstrcpynA(packPath, exePath, MAX_PATH);
    return true;
}
