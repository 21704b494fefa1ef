// ExtractPack: reads the pack file, lists every entry and, in run mode,
// writes each one below the work folder; a pack that begins with
// "compress.dll" is expanded by that library first.
#include <cstring>
#include <string>

#include "common/current_folder_win32.h"
#include "common/system_library_win32.h"
#include "common/work_folder_path_win32.h"
#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"

namespace {

using kesh::pack::EntryView;

const HGLOBAL kExpandFailed = reinterpret_cast<HGLOBAL>(static_cast<INT_PTR>(-1));
using DecompressBlockFn = HGLOBAL(__cdecl*)(const BYTE* data, DWORD length);

// Calls the decompressor written into the work folder. A library that cannot
// be loaded or lacks the export counts as a damaged stream. The library stays
// loaded while the caller copies the result.
HGLOBAL CallDecompressor(const kesh::UniqueModule& library, const BYTE* data, DWORD length) {
    if (!library) return kExpandFailed;
    auto decompress = reinterpret_cast<DecompressBlockFn>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), kesh::pack::kCompressorExport)));
    if (decompress == nullptr) return kExpandFailed;
    return decompress(data, length);
}

kesh::UniqueModule LoadDecompressor() {
    // By full path: a library of the same name beside the executable must
    // not be found first.
    char path[MAX_PATH];
    if (!kesh::pack::JoinPath(path, g_szWorkFolderPath, kesh::pack::kCompressorName)) return kesh::UniqueModule();
    return kesh::LoadLibraryFromItsFolder(path);
}

class PackReader {
public:
    PackReader(CPackBlock& pack, bool inWorkFolder) : m_pack(pack), m_inWorkFolder(inWorkFolder) {}

    // Lists (and in run mode writes) the entries of the current buffer.
    // Returns true when the buffer was replaced by its expansion and must be
    // read again from its start.
    bool ReadBuffer(bool firstEntryMayExpand) {
        bool first = firstEntryMayExpand;
        bool expanded = false;
        kesh::pack::WalkEntries(m_pack.m_pPackData, m_pack.m_dwPackSize, [&](const EntryView& entry) {
            CPackEntry* node = AddNode(entry);
            const bool isCompressor =
                first && kesh::pack::NameEqualsNoCase(node->m_szName, kesh::pack::kCompressorName);
            first = false;
            if (m_pack.m_dwMode == kesh::pack::kModeMediaExport) {
                if (!isCompressor) return true;
                m_refused = true;  // a compressed pack cannot be exported
                return false;
            }
            WriteEntry(*node);
            if (!isCompressor) return true;
            // The old buffer is gone after this: the walk must stop here.
            expanded = Expand(entry);
            return false;
        });
        return expanded;
    }

    bool Refused() const { return m_refused; }

private:
    CPackEntry* AddNode(const EntryView& entry) {
        CPackEntry* node = new CPackEntry;
        node->Init();
        // The walk refuses names of 256 bytes or more, so this always fits.
        const std::string name = kesh::pack::NameUpToZero(entry.name, entry.nameLength);
        const std::string lowered =
            kesh::pack::LowerCaseName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        lstrcpynA(node->m_szName, lowered.c_str(), sizeof(node->m_szName));
        node->m_pData = const_cast<BYTE*>(entry.data);
        node->m_dwSize = entry.dataLength;
        if (m_pack.m_pFirstEntry == nullptr) {
            m_pack.m_pFirstEntry = node;
        } else {
            m_pack.m_pFirstEntry->Append(node);
        }
        return node;
    }

    void WriteEntry(const CPackEntry& node) {
        // A name that would leave the work folder, or whose full path would
        // not fit a path buffer, is listed but never written.
        char fullPath[MAX_PATH];
        if (!m_inWorkFolder || !kesh::pack::IsSafeEntryName(node.m_szName) ||
            !kesh::pack::JoinPath(fullPath, g_szWorkFolderPath, node.m_szName)) {
            return;
        }
        m_pack.SaveFile(node.m_szName, node.m_pData, node.m_dwSize);  // best effort
    }

    // Expands the stream behind the compressor entry. On success the list is
    // emptied and the buffer replaced; on failure the buffer is released and
    // the compressor's node stays alone in the list.
    bool Expand(const EntryView& compressor) {
        const size_t streamOffset = compressor.offset + compressor.totalSize;
        // The stream runs to the end of the buffer, not 20 bytes past it.
        const DWORD remaining = m_pack.m_dwPackSize - static_cast<DWORD>(streamOffset);
        const kesh::UniqueModule library = m_inWorkFolder ? LoadDecompressor() : kesh::UniqueModule();
        const HGLOBAL expanded = CallDecompressor(library, m_pack.m_pPackData + streamOffset, remaining);
        if (expanded != kExpandFailed && expanded != nullptr) {
            // The block lives in this process's global heap, not in the
            // library: it is ours to free, so the expansion is not held twice.
            kesh::UniqueGlobalMemory owned(expanded);
            if (TakeExpansion(owned.get())) return true;
        }
        m_pack.FreePackData();
        m_pack.m_pFirstEntry->m_pData = nullptr;  // pointed into the released buffer
        m_pack.m_pFirstEntry->m_dwSize = 0;
        return false;
    }

    bool TakeExpansion(HGLOBAL expanded) {
        const SIZE_T size = GlobalSize(expanded);
        kesh::UniqueGlobalMemory fresh;
        if (size != 0) {
            const void* source = GlobalLock(expanded);
            if (source == nullptr) return false;
            fresh.reset(GlobalAlloc(GMEM_FIXED, size));
            if (fresh) std::memcpy(fresh.get(), source, size);
            GlobalUnlock(expanded);
            if (!fresh) return false;
        }
        delete m_pack.m_pFirstEntry;
        m_pack.m_pFirstEntry = nullptr;
        m_pack.FreePackData();
        m_pack.m_pPackData = static_cast<BYTE*>(fresh.release());
        m_pack.m_dwPackSize = static_cast<DWORD>(size);
        return true;
    }

    CPackBlock& m_pack;
    const bool m_inWorkFolder;
    bool m_refused = false;
};

}  // namespace

bool CPackBlock::ExtractPack(const char* packPath) {
    {
        kesh::UniqueFile file = kesh::OpenForReading(packPath);
        if (!file) return false;
        // A pack that cannot be read whole is read as an empty one: the run
        // then finds no program image and ends, cleaning up.
        kesh::UniqueGlobalMemory bytes;
        if (!kesh::pack::ReadWholeFile(file.get(), bytes, m_dwPackSize)) m_dwPackSize = 0;
        m_pPackData = static_cast<BYTE*>(bytes.release());
    }

    bool refused = false;
    {
        kesh::CurrentFolderKeeper keeper;
        // Without the work folder as the current folder, relative writes would
        // land elsewhere: the entries are then listed but not written.
        const bool inWorkFolder = g_szWorkFolderPath[0] != '\0' && SetCurrentDirectoryA(g_szWorkFolderPath);
        PackReader reader(*this, inWorkFolder);
        if (reader.ReadBuffer(true)) reader.ReadBuffer(false);
        refused = reader.Refused();
    }

    if (refused) {
        MessageBoxA(nullptr, "Cannot Install Compressed Files", "Error", MB_OK);
        return false;
    }
    return true;
}
