/*
 * Holds the parts of the file layer that are the same on every system: a range of an input file
 * read as a source, piecewise copying, and path and message text.
 */
#include "tools/keshpack/system/file_io.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/printable_text.h"

namespace kesh::keshpack {

size_t FileRange::Read(uint8_t* data, size_t size) {
    // Clamped to what is left of the range, so a read never passes its end; an empty request makes
    // no system call.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, Left()));
    const size_t got = want == 0 ? 0 : m_file.ReadAt(m_position, data, want);
    m_position += got;
    return got;
}

uint64_t FileRange::Skip(uint64_t n) {
    const uint64_t skipped = std::min(n, Left());
    m_position += skipped;
    return skipped;
}

bool CopyBytes(pack::ByteSource& from, pack::ByteSink& to, uint64_t size, CopyListener* listener) {
    // No larger than the copy itself, at most kCopyPiece: a 300-byte copy gets a 300-byte buffer.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size, kCopyPiece)));
    while (size != 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, piece.size()));
        const size_t got = from.Read(piece.data(), want);
        to.Write(piece.data(), got);
        if (listener != nullptr) listener->Copied(got);
        size -= got;
        // A short read's bytes are still written and reported before the copy ends with false.
        if (got < want) return false;
    }
    return true;
}

std::string PathBesideExecutable(const std::string& name) {
    return (std::filesystem::u8path(ExecutablePath()).parent_path() / std::filesystem::u8path(name)).u8string();
}

std::string Quote(const std::string& path) { return "\"" + PrintableUtf8Text(path) + "\""; }

std::string NothingWrittenText(const std::string& path) {
    return "cannot write " + Quote(path) + ": the system accepted no bytes; make sure the disk has room";
}

}  // namespace kesh::keshpack
