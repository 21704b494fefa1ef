// Scratch folders, real files and packs for the Win32 pack tests.
//
// Every test gets a fresh scratch folder under the temp folder (on the C:
// drive of the Wine prefix, so that names such as "\x.txt" resolve inside the
// prefix): scratch\work is the work folder, scratch\start the folder the
// launcher was started in.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/pack_block.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/folder_tree.h"
#include "testkit/scratch_folder.h"

namespace kesh::pack::test {

using Bytes = std::vector<uint8_t>;

Bytes Data(const std::string& text);
using testkit::ReadBytes;
using testkit::WriteBytes;
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
// Every file and folder below root, relative, folders with a trailing "\",
// in sorted order; names as the file system holds them (case kept).
std::vector<std::string> ListTree(const std::string& root);
using testkit::CurrentFolder;
using testkit::RemoveTree;
using testkit::ThisProgramFolder;

// The built decompressor and the Python-made fixture files.
Bytes CompressorBytes();
// A decompressor built with decompress_block as its only export.
Bytes BlockOnlyCompressorBytes();
Bytes FixtureBytes(const char* name);

// The text of the box for a pack that is missing, cut or damaged.
extern const char kDamagedGameText[];

// The texts of the "Error" boxes shown while call runs; each is closed.
std::vector<std::string> ErrorBoxesDuring(const std::function<void()>& call);

// The entries of a plain pack, as the project's reader sees them.
std::vector<FileEntry> EntriesOf(const Bytes& pack);

class PackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the pack as scratch\pack.bin and extracts it in the given mode.
    bool Extract(const Bytes& pack, DWORD mode);
    std::vector<std::string> ListedNames() const;

    std::unique_ptr<testkit::ScratchFolder> m_folder;
    std::string m_scratch;  // with a trailing backslash
    std::string m_work;     // without one, as g_szWorkFolderPath
    std::string m_start;
    std::string m_savedFolder;
    CPackBlock m_pack;
};

}  // namespace kesh::pack::test
