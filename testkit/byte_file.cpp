/*
 * Moves whole files to and from memory in binary mode through two templates shared by byte vectors
 * and strings; ReadLines splits what ReadText returns.
 */
#include "testkit/byte_file.h"

#include <fstream>
#include <iterator>

namespace kesh::testkit {

namespace {

template <typename Container>
bool ReadInto(const std::string& path, Container& contents) {
    std::ifstream in(path, std::ios::binary);
    // An unopened stream yields no bytes, so contents ends up empty; otherwise reading stops at
    // the end of the file or at an error.
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only bad marks a failed read; reaching the end of the file sets eof and fail, which are the
    // normal finish.
    return in.is_open() && !in.bad();
}

template <typename Container>
bool WriteFrom(const std::string& path, const Container& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the buffer, so a write that fails only on the flush still leaves the stream
    // failed for the check below.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes) { return ReadInto(path, bytes); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    ReadInto(path, bytes);
    return bytes;
}

std::string ReadText(const std::string& path) {
    std::string text;
    ReadInto(path, text);
    return text;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) { return WriteFrom(path, bytes); }

bool WriteText(const std::string& path, const std::string& text) { return WriteFrom(path, text); }

std::vector<std::string> ReadLines(const std::string& path) {
    const std::string text = ReadText(path);
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // A last line without '\n' runs to the end; a trailing '\n' adds no empty line, since
        // begin then equals the size. "a\r\nb" gives "a" and "b".
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

}  // namespace kesh::testkit
