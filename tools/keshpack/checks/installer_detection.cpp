/*
 * Finds the installer words that would make Windows ask for elevation. InstallerDetectionTriggers
 * looks in the file name and in the version details that IsDetailReadForInstallers accepts.
 * InstallerDetectionWarning then joins the parts it returns into one message. Matching is a
 * substring search after lowercasing, so "Patchwork" holds "patch".
 */
#include "tools/keshpack/checks/installer_detection.h"

#include "common/ascii_case.h"
#include "common/printable_text.h"

namespace kesh::keshpack {

namespace {

constexpr const char* kInstallerWords[] = {"setup", "install", "update", "patch"};

// The first installer word in the text, without regard to case; null when none.
const char* InstallerWord(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = LowerAscii(c);
    // The list's order decides which word is named when several occur: "Setup Update" names
    // "setup".
    for (const char* word : kInstallerWords) {
        if (lower.find(word) != std::string::npos) return word;
    }
    return nullptr;
}

}  // namespace

bool IsDetailReadForInstallers(const std::string& name) {
    for (const char* looked : {"CompanyName", "FileDescription", "InternalName", "OriginalFilename", "ProductName"}) {
        if (name == looked) return true;
    }
    return false;
}

std::vector<std::string> InstallerDetectionTriggers(const std::string& fileName,
                                                    const std::vector<std::pair<std::string, std::string>>& details) {
    std::vector<std::string> triggers;
    if (const char* word = InstallerWord(fileName)) {
        triggers.push_back("the file name \"" + PrintableUtf8Text(fileName) + "\" holds \"" + word + "\"");
    }
    // rfind gives npos when there is no dot, and substr(0, npos) keeps the whole name, so the stem
    // is then the name itself. For "Patch.exe" the stem is "Patch".
    const std::string stem = fileName.substr(0, fileName.rfind('.'));
    for (const auto& [name, value] : details) {
        // A detail named after the file says nothing the file name has not.
        if (!IsDetailReadForInstallers(name) || value == fileName || value == stem) continue;
        if (const char* word = InstallerWord(value)) {
            triggers.push_back(name + " \"" + PrintableUtf8Text(value) + "\" holds \"" + word + "\"");
        }
    }
    return triggers;
}

std::string InstallerDetectionWarning(const std::vector<std::string>& triggers) {
    std::string where;
    for (size_t i = 0; i < triggers.size(); ++i) {
        where += (i == 0 ? "" : i + 1 == triggers.size() ? " and " : ", ") + triggers[i];
    }
    return where +
           ": Windows takes a program so named for an installer and asks players for administrator rights before "
           "it starts (and runs the game as administrator if they accept); rename it, or give --as-invoker, a "
           "manifest that asks for no elevation (the game then gets no file virtualization: see the manual)";
}

}  // namespace kesh::keshpack
