// LocatePack: chooses between a pack file beside the executable and the pack
// appended to it. Only the trailer and the end of the pack are read here;
// the pack itself is read where it lies, by ExtractPack.
#include <cstring>

#include "common/sealed_game.h"
#include "pack/integrity_record.h"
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

// True when the pack in [begin, end) of the source ends with a seal and its
// integrity record.
bool EndsSealed(const kesh::pack::PackSource& source, uint64_t begin, uint64_t end) {
    uint8_t tail[kesh::pack::kSealedEndSize];
    return begin <= end && end - begin >= sizeof tail && source.ReadAt(end - sizeof tail, tail, sizeof tail) &&
           kesh::pack::IsSealedEnd(tail);
}

// The pack appended to the executable, as its trailer describes it.
struct AppendedPack {
    bool found = false;
    kesh::pack::Trailer trailer;
    uint64_t end = 0;  // where the trailer begins
    bool sealed = false;
};

AppendedPack ReadAppendedPack(const kesh::pack::PackSource& exe) {
    AppendedPack appended;
    uint8_t tail[kesh::pack::kTrailerSize];
    // A file whose trailer cannot be read, or points outside it, is one
    // without an appended pack.
    const uint64_t end = exe.Size() <= kLargestPackedFile ? PackEnd(exe) : 0;
    if (end < sizeof tail || !exe.ReadAt(end - sizeof tail, tail, sizeof tail) ||
        kesh::pack::ReadTrailerOfTail(tail, end, appended.trailer) != kesh::pack::Result::Ok) {
        return appended;
    }
    appended.found = true;
    appended.end = end - sizeof tail;
    appended.sealed = EndsSealed(exe, appended.trailer.packOffset, appended.end);
    return appended;
}

bool PackFileIsSealed(const char* path) {
    kesh::pack::PackSource file;
    return file.Open(path) && EndsSealed(file, 0, file.Size());
}

}  // namespace

bool CPackBlock::LocatePack(const char* exePath, char* packPath) {
    char external[MAX_PATH];
    FormExternalPackPath(exePath, external);
    kesh::pack::PackSource exe;
    const bool opened = exe.Open(exePath);
    const AppendedPack appended = opened ? ReadAppendedPack(exe) : AppendedPack{};
    // The seal is learnt from the appended pack before a file beside the
    // executable may replace it: a sealed game runs the pack it carries.
    if (!appended.sealed && FileExists(external)) {
        m_dwMode = kesh::pack::kModeRun;
        m_dwPackOffset = 0;
        lstrcpynA(packPath, external, MAX_PATH);
        kesh::g_bSealedGame = PackFileIsSealed(external);
        return true;
    }
    if (!opened) return false;
    if (!appended.found) {
        // The external path then names nothing.
        lstrcpynA(packPath, external, MAX_PATH);
        return true;
    }
    g_dwCoreValue = appended.trailer.coreValue;
    m_dwMode = appended.trailer.mode;
    m_dwPackOffset = appended.trailer.packOffset;
    m_dwPackSize = static_cast<DWORD>(appended.end + kesh::pack::kTrailerSize - appended.trailer.packOffset);
    m_dwPackEnd = static_cast<DWORD>(appended.end);
    kesh::g_bSealedGame = appended.sealed;
    lstrcpynA(packPath, exePath, MAX_PATH);
    return true;
}
