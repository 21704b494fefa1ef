// ExtractPack: reads the pack where it lies, in pieces of bounded size, lists
// every entry and, in run mode, writes each one below the work folder as it
// passes; a pack that begins with "compress.dll" is expanded by that library:
// a block stream on several threads (pack/block_expansion_win32.h), a single
// zlib stream a piece at a time when the library offers decompress_stream.
#include <cstring>
#include <string>

#include "common/progress.h"
#include "common/system_error_text_win32.h"
#include "common/system_library_win32.h"
#include "common/work_folder_path_win32.h"
#include "pack/block_expansion_win32.h"
#include "pack/decompressor_api_win32.h"
#include "pack/entry_stream.h"
#include "pack/entry_writer_win32.h"
#include "pack/pack_block.h"
#include "pack/pack_check_win32.h"
#include "pack/pack_format.h"
#include "pack/pack_files_win32.h"
#include "pack/pack_source_win32.h"

namespace {

using kesh::pack::EntryHeader;
using kesh::pack::EntryStream;

const HGLOBAL kExpandFailed = reinterpret_cast<HGLOBAL>(static_cast<INT_PTR>(-1));
using DecompressBlockFn = HGLOBAL(__cdecl*)(const BYTE* data, DWORD length);

// Lists the entries of the walk and, in run mode, writes them. Entry data is
// written as it arrives and never kept.
class ExtractionSink : public kesh::pack::EntrySink {
public:
    ExtractionSink(CPackBlock& pack, bool inWorkFolder, DWORD dataBase)
        : m_pack(pack), m_inWorkFolder(inWorkFolder), m_dataBase(dataBase) {
        for (m_tail = pack.m_pFirstEntry; m_tail != nullptr && m_tail->m_pNext != nullptr;) m_tail = m_tail->m_pNext;
    }

    bool BeginEntry(const EntryHeader& header) override {
        // The walk refuses names of 256 bytes or more, so this always fits.
        const std::string name = kesh::pack::NameUpToZero(header.name, header.nameLength);
        m_name = kesh::pack::LowerCaseName(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        m_size = header.dataLength;
        m_dataOffset = m_dataBase + static_cast<DWORD>(header.offset) + 8 + header.nameLength;
        m_isCompressor = m_firstMayExpand && kesh::pack::NameEqualsNoCase(m_name, kesh::pack::kCompressorName);
        m_firstMayExpand = false;
        m_writing = false;
        if (m_pack.m_dwMode == kesh::pack::kModeMediaExport) {
            if (!m_isCompressor) return true;
            AddNode();
            m_refused = true;  // a compressed pack cannot be exported
            return false;
        }
        if (!MayWrite()) return true;
        if (!m_writer.Begin(m_name)) return Fail();
        m_writing = true;
        return true;
    }

    bool EntryData(const uint8_t* piece, size_t size) override {
        if (m_writing && !m_writer.Write(piece, size)) return Fail();
        return true;
    }

    bool EndEntry() override {
        if (m_writing) m_writer.End();
        m_writing = false;
        AddNode();
        // The compressor is the pack's first entry; what follows it is its
        // stream, not entries.
        if (m_isCompressor) m_wantsExpansion = true;
        return !m_isCompressor;
    }

    // A walk that ended inside an entry, or on a count the bytes cannot
    // hold: the pack is damaged, and no part of the open entry stays.
    void MarkDamaged() {
        m_damaged = true;
        m_writer.Abandon();
    }

    // The player asked to stop: no part of the open entry stays either.
    void MarkCancelled() {
        m_cancelled = true;
        m_writer.Abandon();
    }

    // After a whole expansion the compressor's node goes; its file stays and
    // removal deletes it by its fixed name.
    void DropCompressorNode() {
        CPackEntry* compressor = m_pack.m_pFirstEntry;
        if (compressor == nullptr) return;
        m_pack.m_pFirstEntry = compressor->m_pNext;
        if (m_pack.m_pFirstEntry != nullptr) m_pack.m_pFirstEntry->m_pPrev = nullptr;
        if (m_tail == compressor) m_tail = nullptr;
        delete compressor;
    }

    // Everything this extraction wrote goes, so no partial game is left.
    void TakeBackAll() { m_writer.TakeBack({}); }

    bool Failed() const { return m_failed; }
    bool Damaged() const { return m_damaged; }
    bool Cancelled() const { return m_cancelled; }
    DWORD Error() const { return m_writer.Error(); }
    bool Refused() const { return m_refused; }
    bool WantsExpansion() const { return m_wantsExpansion; }
    kesh::pack::EntryWriter::Mark Here() const { return m_writer.Here(); }

private:
    bool MayWrite() const {
        // A name that would leave the work folder, or whose full path would
        // not fit a path buffer, is listed but never written.
        char fullPath[MAX_PATH];
        return m_inWorkFolder && kesh::pack::IsSafeEntryName(m_name) &&
               kesh::pack::JoinPath(fullPath, g_szWorkFolderPath, m_name.c_str());
    }

    bool Fail() {
        m_failed = true;
        m_writer.Abandon();
        return false;
    }

    void AddNode() {
        CPackEntry* node = new CPackEntry;
        node->Init();
        lstrcpynA(node->m_szName, m_name.c_str(), sizeof(node->m_szName));
        node->m_dwSize = m_size;
        node->m_dwDataOffset = m_dataOffset;
        // Linked at the tail kept here: thousands of entries would make a walk
        // from the head each time quadratic.
        if (m_tail == nullptr) {
            m_pack.m_pFirstEntry = node;
        } else {
            m_tail->m_pNext = node;
            node->m_pPrev = m_tail;
        }
        m_tail = node;
    }

    CPackBlock& m_pack;
    const bool m_inWorkFolder;
    const DWORD m_dataBase;
    kesh::pack::EntryWriter m_writer;
    CPackEntry* m_tail = nullptr;
    std::string m_name;
    DWORD m_size = 0;
    DWORD m_dataOffset = 0;
    bool m_firstMayExpand = true;
    bool m_isCompressor = false;
    bool m_writing = false;
    bool m_failed = false;
    bool m_damaged = false;
    bool m_cancelled = false;
    bool m_refused = false;
    bool m_wantsExpansion = false;

    friend class Expansion;
    friend class BlockWalk;
};

// Feeds the reader's pieces to the walk until either ends, or the player
// stops it.
void WalkRange(kesh::pack::RangeReader& reader, EntryStream& stream, ExtractionSink& sink) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    while (reader.Next(data, size)) {
        if (!kesh::AdvancePackWork(size)) {
            sink.MarkCancelled();
            return;
        }
        if (!stream.Feed(data, size)) break;
    }
    // A piece that cannot be read ends the range where it stands.
    if (stream.Finish() == kesh::pack::WalkEnd::Damaged) sink.MarkDamaged();
}

// The decompressor, loaded from a copy of its file: while it expands, the pack
// may write an entry of its own name, which the file of a loaded library
// could not take. The copy goes when the library is unloaded.
class LoadedDecompressor {
public:
    LoadedDecompressor() {
        // By full path, its imports found beside it first: a library of the
        // same name beside the executable must not be found first.
        char path[MAX_PATH];
        if (!kesh::pack::JoinPath(path, g_szWorkFolderPath, kesh::pack::kCompressorName)) return;
        char copy[MAX_PATH];
        if (GetTempFileNameA(g_szWorkFolderPath, "kpk", 0, copy) == 0) return;
        m_copy = copy;
        if (CopyFileA(path, copy, FALSE)) m_module = kesh::LoadLibraryFromItsFolder(copy);
    }
    ~LoadedDecompressor() {
        m_module.reset();
        if (!m_copy.empty()) DeleteFileA(m_copy.c_str());  // best effort
    }
    LoadedDecompressor(const LoadedDecompressor&) = delete;
    LoadedDecompressor& operator=(const LoadedDecompressor&) = delete;

    HMODULE Get() const { return m_module.get(); }

private:
    kesh::UniqueModule m_module;
    std::string m_copy;
};

// The expansion of the stream behind the compressor entry, walked as a pack
// of its own whose first entry is an ordinary one.
class Expansion {
public:
    Expansion(ExtractionSink& sink, const kesh::pack::PackSource& source, uint64_t offset, uint64_t length,
              kesh::pack::PackCheck* check)
        : m_sink(sink),
          m_stream(sink),
          m_reader(source, offset, length, check),
          m_source(source),
          m_offset(offset),
          m_length(length) {
        sink.m_firstMayExpand = false;
    }

    // True when the stream expanded whole (or a write failed: the sink says).
    bool Run(HMODULE library) {
        if (library == nullptr) return false;
        const auto stream = reinterpret_cast<kesh::pack::DecompressStreamFn>(
            reinterpret_cast<void*>(GetProcAddress(library, kesh::pack::kStreamExport)));
        if (stream != nullptr) return stream(&Read, &Write, this) != 0 && Finish();
        const auto block = reinterpret_cast<DecompressBlockFn>(
            reinterpret_cast<void*>(GetProcAddress(library, kesh::pack::kCompressorExport)));
        return block != nullptr && RunBlock(block);
    }

private:
    static uint32_t __cdecl Read(void* context, const uint8_t** piece) {
        auto* self = static_cast<Expansion*>(context);
        size_t size = 0;
        if (!self->m_reader.Next(*piece, size)) return 0;
        // The compressed bytes consumed are the progress of an expansion. An
        // end of input stops the decompressor.
        if (!kesh::AdvancePackWork(size)) {
            self->m_sink.MarkCancelled();
            return 0;
        }
        return static_cast<uint32_t>(size);
    }

    static int __cdecl Write(void* context, const uint8_t* piece, uint32_t length) {
        auto* self = static_cast<Expansion*>(context);
        // Once the walk has ended the rest is still expanded, unused, so that
        // a damaged stream is told as one; only a failed write stops it.
        self->m_stream.Feed(piece, length);
        self->m_expanded += length;
        return self->m_sink.Failed() || self->m_sink.Cancelled() ? 0 : 1;
    }

    bool Finish() {
        if (m_stream.Finish() == kesh::pack::WalkEnd::Damaged) m_sink.MarkDamaged();
        return true;
    }

    // The whole stream in one view and the whole expansion in one block:
    // bounded by neither, kept for any decompressor without the streaming export.
    bool RunBlock(DecompressBlockFn decompress) {
        if (m_length == 0 || m_length > 0xFFFFFFFFu) return false;
        const uint8_t* data = nullptr;
        kesh::UniqueMappedView view = m_source.MapRange(m_offset, static_cast<uint32_t>(m_length), data);
        if (!view) return false;
        const HGLOBAL result = decompress(data, static_cast<DWORD>(m_length));
        if (result == kExpandFailed || result == nullptr) return false;
        // The block lives in this process's global heap, not in the library.
        kesh::UniqueGlobalMemory block(result);
        view.reset();
        const SIZE_T size = GlobalSize(block.get());
        const void* expanded = size != 0 ? GlobalLock(block.get()) : nullptr;
        if (size != 0 && expanded == nullptr) return false;
        m_stream.Feed(static_cast<const uint8_t*>(expanded), size);
        m_expanded = size;
        if (expanded != nullptr) GlobalUnlock(block.get());
        return Finish();
    }

    ExtractionSink& m_sink;
    EntryStream m_stream;
    kesh::pack::RangeReader m_reader;
    const kesh::pack::PackSource& m_source;
    uint64_t m_offset;
    uint64_t m_length;

public:
    // The size of the whole expansion, as the pack's size from now on.
    uint64_t m_expanded = 0;
};

// The expansion of a block stream, decoded on several threads
// (pack/block_expansion_win32.h), walked as a pack of its own, as Expansion
// walks that of a stream that the decompressor expands whole.
class BlockWalk : public kesh::pack::ExpandedBytes {
public:
    explicit BlockWalk(ExtractionSink& sink) : m_sink(sink), m_stream(sink) { sink.m_firstMayExpand = false; }

    bool Take(const uint8_t* piece, size_t size) override {
        // Once the walk has ended the rest is still expanded, unused, so that
        // a damaged block is told as one; only a failed write stops it.
        m_stream.Feed(piece, size);
        return !m_sink.Failed();
    }

    // True when every block expanded whole (the sink says whether its walk
    // was whole and every write went through).
    bool Run(kesh::pack::BlockExpansion& blocks, kesh::pack::DecompressIntoFn decompress,
             kesh::pack::PackCheck& check) {
        switch (blocks.Run(decompress, check, *this)) {
            case kesh::pack::BlockExpansionEnd::Whole:
                if (m_stream.Finish() == kesh::pack::WalkEnd::Damaged) m_sink.MarkDamaged();
                return true;
            case kesh::pack::BlockExpansionEnd::Cancelled: m_sink.MarkCancelled(); return true;
            case kesh::pack::BlockExpansionEnd::Stopped: return true;
            case kesh::pack::BlockExpansionEnd::Damaged: break;
        }
        return false;
    }

private:
    ExtractionSink& m_sink;
    EntryStream m_stream;
};

// Expands the stream that follows the compressor entry, from streamOffset to
// the end of the pack (streamEnd), walking the expansion as the pack from
// now on.
void Expand(ExtractionSink& sink, const kesh::pack::PackSource& source, uint64_t streamOffset, uint64_t streamEnd,
            DWORD& packSize, kesh::pack::PackCheck& check) {
    // The decompressor is code of the game's: it is loaded only when its
    // bytes match the record.
    if (!check.CompressorMatches(streamOffset)) {
        sink.MarkDamaged();
        return;
    }
    kesh::pack::BlockExpansion blocks(source, streamOffset, streamEnd - streamOffset);
    const kesh::pack::BlockStreamResult form = blocks.Open();
    const bool isBlocks = form == kesh::pack::BlockStreamResult::Ok;
    bool whole = false;
    if (isBlocks && !blocks.NeedsDecompressor()) {
        // Stored blocks alone need no library.
        whole = BlockWalk(sink).Run(blocks, nullptr, check);
        packSize = static_cast<DWORD>(blocks.ExpandedSize());
    } else if (isBlocks || form == kesh::pack::BlockStreamResult::NotBlockStream) {
        LoadedDecompressor library;
        const auto decompress = isBlocks && library.Get() != nullptr
                                    ? reinterpret_cast<kesh::pack::DecompressIntoFn>(reinterpret_cast<void*>(
                                          GetProcAddress(library.Get(), kesh::pack::kBlockExport)))
                                    : nullptr;
        if (decompress != nullptr) {
            whole = BlockWalk(sink).Run(blocks, decompress, check);
            packSize = static_cast<DWORD>(blocks.ExpandedSize());
        } else {
            // The single stream, or blocks for a decompressor that takes
            // them only whole.
            Expansion expansion(sink, source, streamOffset, source.Size() - streamOffset, &check);
            whole = expansion.Run(library.Get());
            packSize = static_cast<DWORD>(expansion.m_expanded);
        }
    }
    if (whole) {
        if (!sink.Failed()) sink.DropCompressorNode();
    } else if (!sink.Failed() && !sink.Cancelled()) {
        // A stream that inflates to an error or ends early, and a
        // decompressor that cannot be loaded or offers no export for its
        // form, leave the game as damaged as a cut plain pack: the player is
        // told so, and nothing of it runs.
        sink.MarkDamaged();
    }
}

void ShowWriteFailure(DWORD error) {
    std::string text = "The game's files could not be written to the folder\n";
    text += g_szWorkFolderPath;
    text += "\n\n";
    text += kesh::SystemErrorText<char>(error);
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK);
}

// No pack, or one that cannot be read whole: the player can only fetch the
// game again.
void ShowDamagedGame() {
    MessageBoxA(nullptr,
                "The game's files are damaged or incomplete, so the game cannot start.\n\n"
                "Please download the game again.",
                "Error", MB_OK | MB_ICONERROR);
}

}  // namespace

bool CPackBlock::ExtractPack(const char* packPath) {
    kesh::pack::PackSource source;
    if (!source.Open(packPath)) {
        ShowDamagedGame();
        return false;
    }
    if (GetFullPathNameA(packPath, MAX_PATH, m_szPackFile, nullptr) >= MAX_PATH) m_szPackFile[0] = '\0';
    const uint64_t begin = m_dwPackOffset <= source.Size() ? m_dwPackOffset : source.Size();
    m_dwPackSize = static_cast<DWORD>(source.Size() - begin);

    kesh::AddPackWork(source.Size() - begin);
    bool refused = false;
    bool failed = false;
    bool damaged = false;
    bool cancelled = false;
    DWORD error = ERROR_SUCCESS;
    {
        kesh::pack::CurrentFolderKeeper keeper;
        // Without the work folder as the current folder, relative writes would
        // land elsewhere. The media export writes nothing there; a run cannot
        // go on without its files.
        const bool exporting = m_dwMode == kesh::pack::kModeMediaExport;
        const bool inWorkFolder =
            !exporting && g_szWorkFolderPath[0] != '\0' && SetCurrentDirectoryA(g_szWorkFolderPath);
        if (!exporting && !inWorkFolder) {
            failed = true;
            error = g_szWorkFolderPath[0] != '\0' ? GetLastError() : ERROR_PATH_NOT_FOUND;
        } else {
            const uint64_t end = m_dwPackEnd != 0 && m_dwPackEnd <= source.Size() ? m_dwPackEnd : source.Size();
            kesh::pack::PackCheck check(source, begin, end);
            ExtractionSink sink(*this, inWorkFolder, m_dwPackOffset);
            EntryStream stream(sink);
            {
                // Its buffers go before an expansion takes its own.
                kesh::pack::RangeReader reader(source, begin, source.Size() - begin, &check);
                WalkRange(reader, stream, sink);
            }
            if (sink.WantsExpansion() && !sink.Failed()) {
                Expand(sink, source, begin + stream.Offset(), end, m_dwPackSize, check);
            }
            // A pack that does not match its record is damaged, wherever the
            // damage lies; nothing of it has loaded yet.
            if (!sink.Failed() && !sink.Cancelled() && !sink.Refused() && !sink.Damaged() && !check.Finish()) {
                sink.MarkDamaged();
            }
            refused = sink.Refused();
            failed = sink.Failed();
            damaged = sink.Damaged();
            cancelled = sink.Cancelled();
            if (failed) error = sink.Error();
            // A damaged pack is never partly run: what came before the damage
            // goes too, and so does all of a stopped one.
            if (failed || damaged || cancelled) sink.TakeBackAll();
        }
    }

    // The player stopped it and needs no word about it.
    if (cancelled) return false;
    if (refused) {
        MessageBoxA(nullptr, "Cannot Install Compressed Files", "Error", MB_OK);
        return false;
    }
    if (failed) {
        ShowWriteFailure(error);
        return false;
    }
    if (damaged) {
        ShowDamagedGame();
        return false;
    }
    return true;
}
