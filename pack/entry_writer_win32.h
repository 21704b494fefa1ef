// Writes the files of a pack below the current folder: each folder made
// once, each file opened once with truncation and written in the pieces it
// arrives in, every write checked. Remembers what it made, so that a failed
// extraction can take it all back.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/unique_any_win32.h"

namespace kesh::pack {

class EntryWriter {
public:
    EntryWriter() = default;
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;
    ~EntryWriter() { Abandon(); }

    // Makes the path's folders and opens the file, replacing any file of that
    // name. A file that cannot be opened is deleted and opened once more; a
    // file that can be neither replaced nor deleted fails. False with Error().
    bool Begin(const std::string& path);
    // False (with Error()) when the piece was not written whole.
    bool Write(const uint8_t* data, size_t size);
    // Closes the file; it now counts as written.
    void End();
    // Closes and deletes the file being written, if any.
    void Abandon();

    // Deletes the files written since mark and removes the folders made since
    // mark, deepest first; best effort.
    struct Mark {
        size_t files = 0;
        size_t folders = 0;
    };
    Mark Here() const { return {m_written.size(), m_madeFolders.size()}; }
    void TakeBack(Mark since);

    // The system's error code of the last failure.
    DWORD Error() const { return m_error; }

private:
    void MakeFolders(const std::string& path);
    bool Fail(DWORD error);

    UniqueFile m_file;
    std::string m_path;
    DWORD m_error = ERROR_SUCCESS;
    std::set<std::string> m_knownFolders;    // made here or found to exist
    std::vector<std::string> m_madeFolders;  // in the order they were made
    std::vector<std::string> m_written;
};

}  // namespace kesh::pack
