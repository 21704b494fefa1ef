#include "pack/entry_writer_win32.h"

namespace kesh::pack {

namespace {

// One write call is bounded by a DWORD; the pieces handed in never reach it.
constexpr size_t kLargestWrite = 1u << 30;

HANDLE CreateReplacing(const std::string& path) {
    // No delete sharing: nobody may swap the file while it is written.
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

bool EntryWriter::Fail(DWORD error) {
    m_error = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
    return false;
}

void EntryWriter::MakeFolders(const std::string& path) {
    std::string folder;
    std::string part;
    for (const char c : path) {
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        if (part.empty()) continue;  // a leading or doubled separator
        folder += folder.empty() ? part : "\\" + part;
        part.clear();
        if (!m_knownFolders.insert(folder).second) continue;
        // A folder that is there already is not ours to remove later; one that
        // cannot be made shows when the file is opened.
        if (CreateDirectoryA(folder.c_str(), nullptr)) m_madeFolders.push_back(folder);
    }
}

bool EntryWriter::Begin(const std::string& path) {
    Abandon();
    MakeFolders(path);
    m_file.reset(CreateReplacing(path));
    if (!m_file) {
        // A file that cannot be opened for replacing (read-only, or one that is
        // still being let go) gets one delete and one more open; a file that
        // survives both is never used.
        const DWORD first = GetLastError();
        if (!DeleteFileA(path.c_str())) {
            WIN32_FIND_DATAA found;
            UniqueFindHandle search(FindFirstFileA(path.c_str(), &found));
            search.reset();
            DeleteFileA(path.c_str());
        }
        m_file.reset(CreateReplacing(path));
        if (!m_file) return Fail(GetLastError() != ERROR_SUCCESS ? GetLastError() : first);
    }
    m_path = path;
    return true;
}

bool EntryWriter::Write(const uint8_t* data, size_t size) {
    if (!m_file) return Fail(ERROR_INVALID_HANDLE);
    while (size != 0) {
        const DWORD piece = static_cast<DWORD>(size < kLargestWrite ? size : kLargestWrite);
        DWORD written = 0;
        if (!WriteFile(m_file.get(), data, piece, &written, nullptr)) return Fail(GetLastError());
        // A short write without an error is a full disk by another name.
        if (written != piece) return Fail(ERROR_DISK_FULL);
        data += piece;
        size -= piece;
    }
    return true;
}

void EntryWriter::End() {
    if (!m_file) return;
    m_file.reset();
    m_written.push_back(m_path);
    m_path.clear();
}

void EntryWriter::Abandon() {
    if (!m_file) return;
    m_file.reset();
    DeleteFileA(m_path.c_str());  // best effort
    m_path.clear();
}

void EntryWriter::TakeBack(Mark since) {
    Abandon();
    for (size_t i = since.files; i < m_written.size(); ++i) DeleteFileA(m_written[i].c_str());  // best effort
    m_written.resize(since.files < m_written.size() ? since.files : m_written.size());
    // Made parents first, so the reverse order removes children first.
    for (size_t i = m_madeFolders.size(); i > since.folders; --i) {
        RemoveDirectoryA(m_madeFolders[i - 1].c_str());  // best effort
        m_knownFolders.erase(m_madeFolders[i - 1]);
    }
    if (since.folders < m_madeFolders.size()) m_madeFolders.resize(since.folders);
}

}  // namespace kesh::pack
