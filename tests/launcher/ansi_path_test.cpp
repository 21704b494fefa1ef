/*
 * Tests for ChooseAnsiPath, which picks a narrow form of a wide path: the exact text if it
 * converts and fits, otherwise the folders' short forms with the file keeping its long name,
 * otherwise the whole short form, otherwise None. FakeSystem hands in both system steps as a
 * PathForms: a conversion that accepts only characters up to 0xFF and only if the terminator fits,
 * and a short-name table that records each path asked for. Each case checks both the form chosen
 * and the text written.
 */
#include "launcher/ansi_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace kesh;

namespace {

// A code page of the characters below 256, as 1252 holds é but no kanji,
// and a file system whose short names the test chooses. Every call is
// recorded, so that a case can tell which forms were asked for.
struct FakeSystem {
    // Keyed by the full wide path; a path missing from the map has no short form.
    std::map<std::wstring, std::wstring> shortNames;
    std::vector<std::wstring> shortAsked;

    PathForms Forms() {
        return {[](const wchar_t* path, char* ansi, size_t capacity) {
                    const size_t length = std::wcslen(path);
                    // The length must be below capacity so the terminator fits: 259 characters fit
                    // a 260-byte buffer.
                    if (length >= capacity) return false;
                    for (size_t i = 0; i < length; ++i) {
                        // Any character above 0xFF fails the whole conversion, as a code page
                        // lacking it would.
                        if (path[i] > 0xFF) return false;
                        ansi[i] = static_cast<char>(path[i]);
                    }
                    ansi[length] = '\0';
                    return true;
                },
                [this](const wchar_t* path, wchar_t* shortForm, size_t capacity) {
                    shortAsked.push_back(path);
                    const auto found = shortNames.find(path);
                    // The short form must also leave room for its terminator; the copy takes
                    // size() + 1 characters to include it.
                    if (found == shortNames.end() || found->second.size() >= capacity) return false;
                    std::wmemcpy(shortForm, found->second.c_str(), found->second.size() + 1);
                    return true;
                }};
    }
};

const std::wstring kKanji = L"\x65E5\x672C";  // two characters no single-byte code page holds

// form is the expected choice and ansi the text expected in the buffer; for None that text is "",
// so the buffer must start with a terminator.
struct Case {
    const char* why;
    std::wstring path;
    std::map<std::wstring, std::wstring> shortNames;
    AnsiPathForm form;
    std::string ansi;
};

}  // namespace

TEST(AnsiPath, ExactThenShortFoldersThenWholeShortFormElseNone) {
    const std::wstring folder = L"C:\\Games\\" + kKanji;
    // 300 characters, longer than the 260-byte buffer even before the drive is added.
    const std::wstring longAscii(300, L'a');
    const std::vector<Case> cases = {
        {"plain path: as given",
         L"C:\\Games\\My Game\\game.exe",
         {},
         AnsiPathForm::Exact,
         "C:\\Games\\My Game\\game.exe"},
        {"a letter the code page holds",
         L"C:\\Spiele\\\x00E9t\x00E9\\",
         {},
         AnsiPathForm::Exact,
         "C:\\Spiele\\\xE9t\xE9\\"},
        {"kanji folder: its short form, the file keeps its long name",
         folder + L"\\My Game.exe",
         {{folder, L"C:\\Games\\AB~1"}},
         AnsiPathForm::Short,
         "C:\\Games\\AB~1\\My Game.exe"},
        {"kanji file name too: the whole short form",
         folder + L"\\" + kKanji + L".exe",
         {{folder, L"C:\\Games\\AB~1"}, {folder + L"\\" + kKanji + L".exe", L"C:\\Games\\AB~1\\CD~1.EXE"}},
         AnsiPathForm::Short,
         "C:\\Games\\AB~1\\CD~1.EXE"},
        {"temp path with its trailing backslash keeps it",
         folder + L"\\",
         {{folder, L"C:\\Games\\AB~1"}},
         AnsiPathForm::Short,
         "C:\\Games\\AB~1\\"},
        {"kanji last folder: the whole short form",
         folder,
         {{folder, L"C:\\Games\\AB~1"}},
         AnsiPathForm::Short,
         "C:\\Games\\AB~1"},
        {"a drive's root is never shortened alone",
         L"C:\\" + kKanji,
         {{L"C:\\" + kKanji, L"C:\\AB~1"}},
         AnsiPathForm::Short,
         "C:\\AB~1"},
        {"the system gives no short form", folder + L"\\game.exe", {}, AnsiPathForm::None, ""},
        {"the short form is the long name (no 8.3 names on that drive)",
         folder + L"\\game.exe",
         {{folder, folder}, {folder + L"\\game.exe", folder + L"\\game.exe"}},
         AnsiPathForm::None,
         ""},
        {"a plain path too long for the buffer, whose short form fits",
         L"C:\\" + longAscii,
         {{L"C:\\" + longAscii, L"C:\\AAAAAA~1"}},
         AnsiPathForm::Short,
         "C:\\AAAAAA~1"},
        {"a short form too long for the buffer",
         folder + L"\\game.exe",
         {{folder, L"C:\\" + longAscii}, {folder + L"\\game.exe", L"C:\\" + longAscii + L"\\game.exe"}},
         AnsiPathForm::None,
         ""},
    };
    // A fresh FakeSystem per case, so neither short names nor recorded calls carry over.
    for (const Case& c : cases) {
        FakeSystem system;
        system.shortNames = c.shortNames;
        char ansi[260];
        // Prefilling with 'x' means the expected text only matches if ChooseAnsiPath writes its
        // terminator, including the empty text for None.
        std::memset(ansi, 'x', sizeof ansi);
        EXPECT_EQ(c.form, ChooseAnsiPath(c.path.c_str(), system.Forms(), ansi, sizeof ansi)) << c.why;
        EXPECT_EQ(c.ansi, std::string(ansi)) << c.why;
    }
}

TEST(AnsiPath, AnExactPathNeverAsksForAShortForm) {
    FakeSystem system;
    // A short form is available, yet an exact conversion must be used without asking for it.
    system.shortNames[L"C:\\Games"] = L"C:\\GAMES~1";
    char ansi[260];
    EXPECT_EQ(AnsiPathForm::Exact, ChooseAnsiPath(L"C:\\Games\\game.exe", system.Forms(), ansi, sizeof ansi));
    EXPECT_TRUE(system.shortAsked.empty());
}

TEST(AnsiPath, TheBufferLimitCountsTheTerminator) {
    // 259 characters fit a 260-byte buffer, 260 do not.
    for (const auto& [length, form] : std::vector<std::pair<size_t, AnsiPathForm>>{
             {258, AnsiPathForm::Exact}, {259, AnsiPathForm::Exact}, {260, AnsiPathForm::None}}) {
        FakeSystem system;
        // "C:\\" is 3 characters, so the path is exactly length long; with no short names, 260
        // characters get None.
        const std::wstring path = L"C:\\" + std::wstring(length - 3, L'a');
        char ansi[260];
        EXPECT_EQ(form, ChooseAnsiPath(path.c_str(), system.Forms(), ansi, sizeof ansi)) << length;
    }
}
