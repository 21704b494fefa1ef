#include "testkit/scratch_folder.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "testkit/folder_tree.h"

namespace kesh::testkit {

namespace fs = std::filesystem;

namespace {

// A random name: create_directory makes it only where nothing of that name
// exists yet, so a clash with a parallel run or a crashed run's leftover
// costs one more try, never a shared folder.
std::string FreshName(const std::string& label) {
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char suffix[17];
    static const char kDigits[] = "0123456789abcdef";
    uint64_t value = random();
    for (int i = 15; i >= 0; --i, value >>= 4) suffix[i] = kDigits[value & 0xF];
    suffix[16] = '\0';
    return label + "_" + suffix;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& label) {
    const fs::path temp = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = temp / FreshName(label);
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            m_path = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder for " + label + " in " + temp.string());
}

ScratchFolder::~ScratchFolder() { RemoveTree(m_path); }

std::string ScratchFolder::Path(const std::string& name) const { return (fs::path(m_path) / name).string(); }

}  // namespace kesh::testkit
