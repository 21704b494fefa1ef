// The launcher's reading of its start paths against the real system: the
// code page's conversions, the file system's short names, and the box that
// names a folder no ANSI form reaches. Wine gives every folder a short name,
// so a drive without them is stood in for by forms whose short name is the
// long one, as GetShortPathNameW gives it there.
#include "launcher/system_paths_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/folder_tree.h"
#include "testkit/launch_process_win32.h"
#include "testkit/message_box_watcher_win32.h"
#include "testkit/scratch_folder.h"

namespace {

using kesh::AnsiPathForm;
using kesh::PathForms;
using kesh::testkit::MessageBoxWatcher;
using kesh::testkit::SeenMessageBox;
using kesh::testkit::ShortPathOf;
using kesh::testkit::Utf8FromWide;
using kesh::testkit::WideFromAnsi;

// Three kanji that code page 1252 has no characters for, so a folder named with them has no exact
// ANSI form.
const std::wstring kKanji = L"\x65E5\x672C\x8A9E";

// The system's conversions, but a file system that keeps no short names.
PathForms FormsWithoutShortNames() {
    PathForms forms = kesh::SystemPathForms();
    // Uses the long path itself as the short form, which makes a name the code page cannot show
    // stay unshowable. The call fails only when the path and its terminator do not fit in
    // capacity.
    forms.toShort = [](const wchar_t* path, wchar_t* shortForm, size_t capacity) {
        const size_t length = wcslen(path);
        if (length >= capacity) return false;
        wmemcpy(shortForm, path, length + 1);
        return true;
    };
    return forms;
}

// A kanji folder in a scratch folder, removed by its short name, which the
// scratch folder's own ANSI removal could not name.
struct KanjiFolder {
    kesh::testkit::ScratchFolder scratch{"system_paths"};
    // Members are built in order, so the scratch folder exists before this path is formed from it.
    std::wstring path = WideFromAnsi(scratch.Path()) + L"\\" + kKanji;
    std::string shortPath;
    KanjiFolder() {
        CreateDirectoryW(path.c_str(), nullptr);
        // Looked up after the folder is made. An empty short path leaves the destructor removing
        // nothing.
        shortPath = ShortPathOf(path);
    }
    ~KanjiFolder() {
        if (!shortPath.empty()) kesh::testkit::RemoveTree(shortPath);
    }
};

// TEMP and TMP for this process (GetTempPathW reads TMP first).
class TempVariable {
public:
    explicit TempVariable(const std::wstring& value) {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t old[MAX_PATH] = L"";
            // Saved in the order TMP, TEMP, which the destructor's indexes depend on. A variable
            // that is not set is saved as empty, and the destructor then deletes it instead of
            // setting it.
            m_saved.push_back(GetEnvironmentVariableW(name, old, MAX_PATH) != 0 ? old : L"");
            SetEnvironmentVariableW(name, value.c_str());
        }
    }
    ~TempVariable() {
        SetEnvironmentVariableW(L"TMP", m_saved[0].empty() ? nullptr : m_saved[0].c_str());
        SetEnvironmentVariableW(L"TEMP", m_saved[1].empty() ? nullptr : m_saved[1].c_str());
    }

private:
    std::vector<std::wstring> m_saved;
};

// Keeps only the UTF-8 texts of the boxes seen, for comparing with the expected wording.
std::vector<std::string> BoxTexts(const std::vector<SeenMessageBox>& boxes) {
    std::vector<std::string> texts;
    for (const SeenMessageBox& box : boxes) texts.push_back(box.textUtf8);
    return texts;
}

TEST(SystemPathForms, ExactOnlyWhenEveryCharacterComesBack) {
    // The expected ANSI bytes below are those of code page 1252, so the test stops under any
    // other.
    ASSERT_EQ(1252u, GetACP()) << "the test prefix runs with the Western European code page";
    const PathForms forms = kesh::SystemPathForms();
    struct Case {
        const char* why;
        std::wstring path;
        bool exact;
        std::string ansi;
    };
    const std::vector<Case> cases = {
        {"plain", L"C:\\Games\\game.exe", true, "C:\\Games\\game.exe"},
        {"a letter of the code page", L"C:\\\x00E9t\x00E9", true, "C:\\\xE9t\xE9"},
        {"kanji", L"C:\\" + kKanji, false, ""},
        {"a letter the code page would only approximate (a with macron)", L"C:\\\x0101", false, ""},
        {"259 characters fit", L"C:\\" + std::wstring(256, L'a'), true, "C:\\" + std::string(256, 'a')},
        {"260 do not", L"C:\\" + std::wstring(257, L'a'), false, ""},
    };
    for (const Case& c : cases) {
        char ansi[MAX_PATH] = "";
        // A letter that the code page would only approximate counts as failure, not as a converted
        // path.
        EXPECT_EQ(c.exact, forms.toAnsi(c.path.c_str(), ansi, MAX_PATH)) << c.why;
        if (c.exact) {
            EXPECT_EQ(c.ansi, std::string(ansi)) << c.why;
        }
    }
}

TEST(SystemPathForms, ShortNamesOfExistingFoldersOnly) {
    KanjiFolder folder;
    const PathForms forms = kesh::SystemPathForms();
    wchar_t shortForm[MAX_PATH];
    ASSERT_TRUE(forms.toShort(folder.path.c_str(), shortForm, MAX_PATH));
    EXPECT_EQ(folder.shortPath, Utf8FromWide(shortForm));
    char ansi[MAX_PATH];
    EXPECT_TRUE(forms.toAnsi(shortForm, ansi, MAX_PATH)) << "Wine's short names are plain ASCII";
    // Only folders that exist have short names, so the absent subfolder gives none.
    EXPECT_FALSE(forms.toShort((folder.path + L"\\absent").c_str(), shortForm, MAX_PATH));
}

TEST(SystemPaths, TempPathByItsShortNameOrEmptyOrTheBox) {
    KanjiFolder folder;
    struct Case {
        const char* why;
        std::wstring temp;
        bool withShortNames;
        bool result;
        std::string path;
        bool box;
    };
    const std::vector<Case> cases = {
        {"a plain TEMP as it is", WideFromAnsi(folder.scratch.Path()) + L"\\", true, true, folder.scratch.Path() + "\\",
         false},
        {"a kanji TEMP by its short name", folder.path + L"\\", true, true, folder.shortPath + "\\", false},
        {"a kanji TEMP that does not exist cannot be entered: empty, so the Windows temp",
         folder.path + L"\\absent" + kKanji + L"\\", true, true, "", false},
        {"a kanji TEMP without a short name: the box", folder.path + L"\\", false, false, "", true},
    };
    for (const Case& c : cases) {
        // Lives for one pass, so TMP and TEMP are restored before the next case sets them.
        const TempVariable temp(c.temp);
        MessageBoxWatcher watcher("Error");
        // Filled with x first, so an empty result shows that the function cleared the buffer.
        char path[MAX_PATH] = "x";
        EXPECT_EQ(c.result,
                  kesh::ReadTempPath(c.withShortNames ? kesh::SystemPathForms() : FormsWithoutShortNames(), path))
            << c.why;
        const std::vector<std::string> texts = BoxTexts(watcher.Stop());
        EXPECT_EQ(c.path, std::string(path)) << c.why;
        if (!c.box) {
            EXPECT_TRUE(texts.empty()) << c.why;
            continue;
        }
        ASSERT_EQ(1u, texts.size()) << c.why;
        // The box names the TEMP value in full, converted from wide characters to UTF-8 for the
        // comparison.
        EXPECT_EQ("The game cannot make its work folder in the temp folder\n" + Utf8FromWide(c.temp) +
                      "\n\nThe name of that folder holds characters that this computer's language for non-Unicode "
                      "programs cannot show. Set TEMP to a folder with a plain name (for example C:\\Temp), then "
                      "start the game again.",
                  texts[0])
            << c.why;
    }
}

TEST(SystemPaths, StartFolderByItsShortNameOrTheBox) {
    KanjiFolder folder;
    wchar_t saved[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, saved));
    // The kanji folder becomes the current folder. Its only ANSI form is its short name.
    ASSERT_TRUE(SetCurrentDirectoryW(folder.path.c_str()));
    char withShort[MAX_PATH] = "x";
    const bool shortRead = kesh::ReadStartFolder(kesh::SystemPathForms(), withShort);
    // Only the read without short names runs while the watcher is active, so the single box
    // expected is its own.
    MessageBoxWatcher watcher("Error");
    char withoutShort[MAX_PATH] = "x";
    const bool longRead = kesh::ReadStartFolder(FormsWithoutShortNames(), withoutShort);
    const std::vector<std::string> texts = BoxTexts(watcher.Stop());
    // Restored before any assertion can end the test, so the kanji folder is no longer current
    // when KanjiFolder removes it.
    SetCurrentDirectoryW(saved);

    EXPECT_TRUE(shortRead);
    EXPECT_EQ(folder.shortPath, std::string(withShort));
    EXPECT_FALSE(longRead);
    EXPECT_EQ("", std::string(withoutShort));
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("The game cannot run from the folder\n" + Utf8FromWide(folder.path) +
                  "\n\nThe path of that folder is too long, or holds characters that this computer's language for "
                  "non-Unicode programs cannot show. Move the game to a folder with a short, plain name (for example "
                  "C:\\Games), then start it again.",
              texts[0]);
}

TEST(SystemPaths, ModulePathAsItIsOrTheBoxNamingItsFolder) {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    // The own path must fit in MAX_PATH without being cut, or comparing it with the read path
    // would prove nothing.
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    char path[MAX_PATH] = "x";
    EXPECT_TRUE(kesh::ReadModulePath(nullptr, kesh::SystemPathForms(), path));
    EXPECT_EQ(Utf8FromWide(own), std::string(path)) << "this test's own path is plain";

    // A code page that holds nothing and no short names: no form at all.
    PathForms nothing = FormsWithoutShortNames();
    // A toAnsi that always fails, together with short forms equal to the long path, leaves no ANSI
    // form at all for the module path.
    nothing.toAnsi = [](const wchar_t*, char*, size_t) { return false; };
    MessageBoxWatcher watcher("Error");
    const bool read = kesh::ReadModulePath(nullptr, nothing, path);
    const std::vector<std::string> texts = BoxTexts(watcher.Stop());
    EXPECT_FALSE(read);
    EXPECT_EQ("", std::string(path));
    std::wstring folder = own;
    // Cutting at the last backslash gives the module's folder, which the box names instead of the
    // file.
    folder.resize(folder.rfind(L'\\'));
    ASSERT_EQ(1u, texts.size());
    // A find result of 0 means the box text begins with this wording. The rest of the text is not
    // checked.
    EXPECT_EQ(0u, texts[0].find("The game cannot run from the folder\n" + Utf8FromWide(folder) + "\n\n")) << texts[0];
}

}  // namespace
