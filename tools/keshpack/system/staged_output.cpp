#include "tools/keshpack/system/staged_output.h"

#include <filesystem>

#include "tools/keshpack/system/output_lock.h"

namespace kesh::keshpack {

namespace fs = std::filesystem;

namespace {

const char kStagingMark[] = ".keshpack-";
const char kStagingEnd[] = ".tmp";
constexpr size_t kNonceDigits = 16;

// A planted name is retried under another nonce; this many taken names in a
// row mean something else is wrong (a nonce source that repeats itself).
constexpr int kStagingAttempts = 16;

bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool IsHexDigits(const std::string& text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

fs::path FolderOf(const std::string& output) {
    const fs::path folder = fs::u8path(output).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The staging files of folder with their processes; those of a prefix only
// when prefix is not empty.
template <typename Each>
void ForEachStagingFile(const fs::path& folder, const std::string& prefix, Each each) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        uint32_t pid = 0;
        if (name.compare(0, prefix.size(), prefix) != 0 || !StagingFileProcess(name, pid)) continue;
        each(it->path(), name, pid);
    }
}

}  // namespace

std::string StagingFileName(const std::string& outputFileName, uint32_t pid, uint64_t nonce) {
    static const char kHex[] = "0123456789abcdef";
    std::string digits(kNonceDigits, '0');
    for (size_t i = 0; i < kNonceDigits; ++i) digits[kNonceDigits - 1 - i] = kHex[(nonce >> (4 * i)) & 0xF];
    return "." + outputFileName + kStagingMark + std::to_string(pid) + "-" + digits + kStagingEnd;
}

bool StagingFileProcess(const std::string& fileName, uint32_t& pid) {
    const std::string end = kStagingEnd;
    const size_t mark = fileName.rfind(kStagingMark);
    // "." then a name of at least one character before the mark.
    if (fileName.size() < 2 || fileName[0] != '.' || mark == std::string::npos || mark < 2 ||
        fileName.size() < mark + end.size() || fileName.compare(fileName.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    const size_t first = mark + sizeof kStagingMark - 1;
    if (first > fileName.size() - end.size()) return false;
    const std::string rest = fileName.substr(first, fileName.size() - end.size() - first);
    const size_t dash = rest.find('-');
    const std::string digits = dash == std::string::npos ? rest : rest.substr(0, dash);
    if (dash != std::string::npos) {
        const std::string nonce = rest.substr(dash + 1);
        if (nonce.size() != kNonceDigits || !IsHexDigits(nonce)) return false;
    }
    if (!IsDigits(digits) || digits.size() > 10) return false;
    const uint64_t value = std::stoull(digits);
    if (value > 0xFFFFFFFFu) return false;
    pid = static_cast<uint32_t>(value);
    return true;
}

void RemoveAbandonedStaging(const std::string& folder) {
    const fs::path path = fs::u8path(folder.empty() ? "." : folder);
    ForEachStagingFile(path, "", [](const fs::path& file, const std::string&, uint32_t pid) {
        if (pid != CurrentProcessId() && !ProcessIsRunning(pid)) RemoveFileQuietly(file.u8string());
    });
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (IsLockFileName(it->path().filename().u8string())) RemoveAbandonedLock(it->path().u8string());
    }
}

std::vector<uint32_t> RunningBuildsOf(const std::string& output) {
    std::vector<uint32_t> running;
    const std::string prefix = "." + fs::u8path(output).filename().u8string() + kStagingMark;
    ForEachStagingFile(FolderOf(output), prefix, [&](const fs::path&, const std::string& name, uint32_t pid) {
        // The prefix alone would also match the staging files of "NAME.keshpack-1-…".
        if (name.rfind(kStagingMark) + sizeof kStagingMark - 1 != prefix.size()) return;
        if (pid != CurrentProcessId() && ProcessIsRunning(pid)) running.push_back(pid);
    });
    return running;
}

StagedOutput::StagedOutput(const std::string& output, const std::string& lockPath, const NonceSource& nonces)
    : m_output(output), m_mode(ModeFor(output)) {
    const fs::path folder = fs::u8path(output).parent_path();
    const std::string name = fs::u8path(output).filename().u8string();
    for (int attempt = 1;; ++attempt) {
        const std::string staging =
            (folder / fs::u8path(StagingFileName(name, CurrentProcessId(), nonces()))).u8string();
        const InterruptsDeferred deferred;
        try {
            m_file = std::make_unique<OutputFile>(staging, output, Creation::Fresh);
        } catch (const FileError& e) {
            if (e.fault != FileFault::Exists || attempt == kStagingAttempts) throw;
            continue;
        }
        // Armed once the file is this build's: an interrupt must never remove
        // a name that someone else took first. One that comes in between
        // waits for it.
        m_staging = staging;
        m_guard = std::make_unique<StagingGuard>(staging, lockPath);
        return;
    }
}

StagedOutput::~StagedOutput() {
    if (m_committed) return;
    // Closed first, so that Windows lets the file go.
    m_file.reset();
    RemoveFileQuietly(m_staging);
}

void StagedOutput::Commit() {
    GiveMode(*m_file, m_mode);
    m_file->Sync();
    m_file->Close();
    ReplaceOutput(m_staging, m_output);
    m_committed = true;
}

}  // namespace kesh::keshpack
