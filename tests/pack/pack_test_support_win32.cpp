#include "tests/pack/pack_test_support_win32.h"

#include <algorithm>
#include <cstring>

#include "common/work_folder_path_win32.h"

namespace kesh::pack::test {

Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReadBytes(const std::string& path, Bytes& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(file, nullptr);
    bytes.assign(size, 0);
    DWORD read = 0;
    const BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr);
    CloseHandle(file);
    return ok && (size == 0 || read == size);
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

void ListInto(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + relative + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back(relative + name + "\\");
            ListInto(root, relative + name + "\\", out);
        } else {
            out.push_back(relative + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> out;
    ListInto(root.back() == '\\' ? root : root + "\\", "", out);
    std::sort(out.begin(), out.end());
    return out;
}

std::string CurrentFolder() {
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

Bytes CompressorBytes() {
    Bytes bytes;
    EXPECT_TRUE(ReadBytes(ProgramFolder() + "..\\bin\\compress.dll", bytes)) << "the built compress.dll";
    return bytes;
}

Bytes BlockOnlyCompressorBytes() {
    Bytes bytes;
    EXPECT_TRUE(ReadBytes(ProgramFolder() + "..\\standins\\compress_blockonly.dll", bytes));
    return bytes;
}

Bytes FixtureBytes(const char* name) {
    Bytes bytes;
    EXPECT_TRUE(ReadBytes(ProgramFolder() + "pack_fixtures\\" + name, bytes)) << name;
    return bytes;
}

std::vector<FileEntry> EntriesOf(const Bytes& pack) {
    std::vector<FileEntry> entries;
    WalkEntries(pack.data(), pack.size(), [&](const EntryView& e) {
        entries.push_back(
            {std::string(reinterpret_cast<const char*>(e.name), e.nameLength), Bytes(e.data, e.data + e.dataLength)});
        return true;
    });
    return entries;
}

void PackTest::SetUp() {
    m_savedFolder = CurrentFolder();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_scratch = std::string(temp) + "kesh_pack_" + std::to_string(GetCurrentProcessId()) + "_" + info->name() + "\\";
    RemoveTree(m_scratch);
    ASSERT_TRUE(CreateDirectoryA(m_scratch.c_str(), nullptr)) << m_scratch;
    m_work = m_scratch + "work";
    m_start = m_scratch + "start";
    ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(m_start.c_str(), nullptr));
    ASSERT_LT(m_work.size(), sizeof(g_szWorkFolderPath));
    lstrcpynA(g_szWorkFolderPath, m_work.c_str(), MAX_PATH);
    g_dwCoreValue = 0;
    m_pack.Init();
    m_pack.m_dwMode = kModeRun;
    ASSERT_TRUE(SetCurrentDirectoryA(m_start.c_str()));
}

void PackTest::TearDown() {
    m_pack.Release();
    SetCurrentDirectoryA(m_savedFolder.c_str());
    RemoveTree(m_scratch);
    g_szWorkFolderPath[0] = '\0';
}

bool PackTest::Extract(const Bytes& pack, DWORD mode) {
    const std::string path = m_scratch + "pack.bin";
    EXPECT_TRUE(WriteBytes(path, pack));
    m_pack.m_dwMode = mode;
    return m_pack.ExtractPack(path.c_str());
}

std::vector<std::string> PackTest::ListedNames() const {
    std::vector<std::string> names;
    const CPackEntry* previous = nullptr;
    for (const CPackEntry* node = m_pack.m_pFirstEntry; node != nullptr; node = node->m_pNext) {
        EXPECT_EQ(node->m_pPrev, previous) << node->m_szName;
        previous = node;
        names.push_back(node->m_szName);
    }
    return names;
}

}  // namespace kesh::pack::test
