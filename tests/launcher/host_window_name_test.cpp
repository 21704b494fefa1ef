/*
 * Checks how the host window's name comes from the executable path. The name is the part after the
 * last backslash or forward slash, with the last four characters dropped only when the name is
 * longer than four and its fourth character from the end is a dot. Also checks which window texts
 * qualify: those longer than seven characters. For those, it checks the signed number read after
 * the seventh character, which saturates at the 32-bit limits.
 */
#include "launcher/host_window_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A path and the name expected from it. The why field names the rule the case shows and is printed
// when the case fails.
struct NameCase {
    const char* path;
    const char* name;
    const char* why;
};

TEST(HostWindowName, FromExecutablePath) {
    const NameCase cases[] = {
        {"C:\\Games\\Space Run.exe", "Space Run", "backslash separator, three-letter extension cut"},
        {"D:/tools/run.scr", "run", "forward slash separator, any three letters are cut"},
        {"game.exe", "game", "no separator: the whole path is the name"},
        {"C:\\x\\a.exe", "a", "five characters: the dot is fourth from the end"},
        {"C:\\x\\.exe", ".exe", "four characters stay whole"},
        {"C:\\x\\game.jpeg", "game.jpeg", "a four-letter extension stays"},
        {"C:\\x\\game", "game", "no extension"},
        {"C:\\x\\ab.c", "ab.c", "a one-letter extension stays"},
        {"C:\\mixed/dir\\last/Play.EXE", "Play", "the last of either separator counts"},
        {"C:\\folder\\", "", "a path ending in a separator has an empty name"},
        {"", "", "an empty path"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(kesh::HostWindowName(c.path), c.name) << c.why << ": " << c.path;
    }
}

TEST(HostWindowName, ReadsAtMost260Characters) {
    // A name that would continue past the buffer is cut at 260 characters.
    const std::string path = "C:\\" + std::string(300, 'n') + ".exe";
    EXPECT_EQ(kesh::HostWindowName(path.c_str()), std::string(257, 'n'));
}

// A window text, whether it qualifies, and the number read from it when it does.
struct TextCase {
    const char* text;
    bool qualifies;
    int32_t number;
    const char* why;
};

TEST(HostWindowText, QualifiesAndReadsTheNumber) {
    const TextCase cases[] = {
        {"", false, 0, "empty"},
        {"XXXXXXX", false, 0, "exactly seven characters"},
        {"XXXXXXX42", true, 42, "seven X and 42"},
        {"XXXXXXX99", true, 99, "seven X and 99"},
        {"XXXXXXXabc", true, 0, "no digits give 0"},
        {"XXXXXXX-5", true, -5, "negative"},
        {"XXXXXXX+17", true, 17, "plus sign"},
        {"1234567   \t 8", true, 8, "the first seven characters are ignored whatever they are; white space skipped"},
        {"XXXXXXX12ab34", true, 12, "the number ends at the first other character"},
        {"XXXXXXX2147483647", true, 2147483647, "the largest value"},
        {"XXXXXXX2147483648", true, 2147483647, "one above saturates"},
        {"XXXXXXX-2147483648", true, INT32_MIN, "the smallest value"},
        {"XXXXXXX-99999999999999999999", true, INT32_MIN, "far below saturates"},
        {"XXXXXXX- 5", true, 0, "a sign must be followed by digits"},
        {"XXXXXXX ", true, 0, "white space only"},
        {"XXXXXXX007", true, 7, "leading zeros"},
    };
    // The number is checked only for texts that qualify, since non-qualifying ones are never read.
    for (const TextCase& c : cases) {
        EXPECT_EQ(kesh::IsHostWindowText(c.text), c.qualifies) << c.why;
        if (c.qualifies) {
            EXPECT_EQ(kesh::ReadHostWindowNumber(c.text), c.number) << c.why;
        }
    }
}

TEST(HostWindowText, ConsidersAtMost255CharactersAfterTheSeventh) {
    // 254 zeros and a 7 are read; the digit after them is not.
    const std::string within = "XXXXXXX" + std::string(254, '0') + "7" + "9";
    // The 254 zeros and the 7 fill all 255 characters read after the seventh, so the trailing 9 is
    // never reached.
    EXPECT_EQ(kesh::ReadHostWindowNumber(within.c_str()), 7);
    // 255 spaces leave nothing to read.
    const std::string spaces = "XXXXXXX" + std::string(255, ' ') + "5";
    // The 255 spaces use up the whole window, so no digit is read and the number is 0. With 254
    // spaces, the 5 is the last character read.
    EXPECT_EQ(kesh::ReadHostWindowNumber(spaces.c_str()), 0);
    const std::string oneLess = "XXXXXXX" + std::string(254, ' ') + "5";
    EXPECT_EQ(kesh::ReadHostWindowNumber(oneLess.c_str()), 5);
}

}  // namespace
