/*
 * Helpers for the Win32 pack tests: they read built binaries and fixtures into byte vectors, check
 * and list files in a scratch tree, capture error boxes and decode a pack's entries. PackTest
 * gives each test its own scratch folder with work and start subfolders. It points the global work
 * folder path at work, resets the core value and the pack block, and runs the test from start.
 * TearDown undoes this in reverse, and Extract and ListedNames act on the same block.
 */
#include "tests/pack/pack_test_support_win32.h"

#include <algorithm>
#include <cstring>

#include "common/work_folder_path_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/pack_reference.h"

namespace kesh::pack::test {

const char kDamagedGameText[] =
    "The game's files are damaged or incomplete, so the game cannot start.\n\nPlease download the game again.";

std::vector<std::string> ErrorBoxesDuring(const std::function<void()>& call) {
    // The watcher exists before call runs, so every box call opens is caught; Stop then returns
    // what it saw.
    testkit::MessageBoxWatcher watcher("Error");
    call();
    std::vector<std::string> texts;
    for (const testkit::SeenMessageBox& box : watcher.Stop()) texts.push_back(box.text);
    return texts;
}

Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing path gives INVALID_FILE_ATTRIBUTES, so it counts as neither file nor folder.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

void ListInto(const std::string& folder, const std::string& relative, std::vector<std::string>& out) {
    for (const std::string& name : testkit::FolderEntries(folder)) {
        const std::string path = folder + "\\" + name;
        if (IsFolder(path)) {
            // A folder is listed with a trailing backslash before its contents, as "a\" then
            // "a\b.txt".
            out.push_back(relative + name + "\\");
            ListInto(path, relative + name + "\\", out);
        } else {
            out.push_back(relative + name);
        }
    }
}

}  // namespace

std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> out;
    // A trailing backslash is dropped so joined paths get no doubled separator; root must not be
    // empty, since back() needs a character.
    ListInto(root.back() == '\\' ? root.substr(0, root.size() - 1) : root, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

Bytes CompressorBytes() {
    Bytes bytes;
    // EXPECT rather than ASSERT: a failed read is recorded and an empty vector is returned.
    EXPECT_TRUE(ReadBytes(testkit::CompressorPath(), bytes)) << "the built compress.dll";
    return bytes;
}

Bytes BlockOnlyCompressorBytes() {
    Bytes bytes;
    EXPECT_TRUE(ReadBytes(testkit::StandInPath("compress_blockonly"), bytes));
    return bytes;
}

Bytes FixtureBytes(const char* name) {
    Bytes bytes;
    EXPECT_TRUE(ReadBytes(ThisProgramFolder() + "pack_fixtures\\" + name, bytes)) << name;
    return bytes;
}

std::vector<FileEntry> EntriesOf(const Bytes& pack) {
    std::vector<FileEntry> entries;
    // Names and data are copied out, so the entries outlive the pack buffer; returning true keeps
    // the walk going.
    WalkEntries(pack.data(), pack.size(), [&](const EntryView& e) {
        entries.push_back(
            {std::string(reinterpret_cast<const char*>(e.name), e.nameLength), Bytes(e.data, e.data + e.dataLength)});
        return true;
    });
    return entries;
}

void PackTest::SetUp() {
    m_savedFolder = CurrentFolder();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_folder = std::make_unique<testkit::ScratchFolder>(std::string("kesh_pack_") + info->name());
    m_scratch = m_folder->Path() + "\\";
    m_work = m_scratch + "work";
    m_start = m_scratch + "start";
    ASSERT_TRUE(CreateDirectoryA(m_work.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(m_start.c_str(), nullptr));
    // Strictly less, so the path and its terminator fit the global buffer.
    ASSERT_LT(m_work.size(), sizeof(g_szWorkFolderPath));
    lstrcpynA(g_szWorkFolderPath, m_work.c_str(), MAX_PATH);
    g_dwCoreValue = 0;
    m_pack.Init();
    m_pack.m_dwMode = kModeRun;
    // The test runs with start as its current folder, so relative names resolve there rather than
    // in work.
    ASSERT_TRUE(SetCurrentDirectoryA(m_start.c_str()));
}

void PackTest::TearDown() {
    m_pack.Release();
    // A current folder cannot be removed: leave it first.
    SetCurrentDirectoryA(m_savedFolder.c_str());
    m_folder.reset();
    g_szWorkFolderPath[0] = '\0';
}

bool PackTest::Extract(const Bytes& pack, DWORD mode) {
    // Each call overwrites the same pack.bin.
    const std::string path = m_scratch + "pack.bin";
    EXPECT_TRUE(WriteBytes(path, pack));
    m_pack.m_dwMode = mode;
    return m_pack.ExtractPack(path.c_str());
}

std::vector<std::string> PackTest::ListedNames() const {
    std::vector<std::string> names;
    const CPackEntry* previous = nullptr;
    for (const CPackEntry* node = m_pack.m_pFirstEntry; node != nullptr; node = node->m_pNext) {
        // Each node's back link must point at the node before it, so a broken double link fails
        // with that node's name.
        EXPECT_EQ(node->m_pPrev, previous) << node->m_szName;
        previous = node;
        names.push_back(node->m_szName);
    }
    return names;
}

}  // namespace kesh::pack::test
