/*
 * Checks the text helpers behind a crash report. One builds the file name from a date text. One
 * joins a folder and that name into a path, within a 259-character limit. One chooses the error
 * value the report shows: the first value when it is non-zero, the internal code as a signed
 * number when the flag is set, and otherwise a line asking for the files to be emailed.
 */
#include "launcher/crash_report_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace kesh;

TEST(CrashReportText, NameFromTheDateText) {
    EXPECT_EQ("CrashOn_03_14_08.txt", CrashReportFileName("03/14/08"));
    EXPECT_EQ("C:\\T\\CrashOn_03_14_08.txt", CrashReportPath("C:\\T", CrashReportFileName("03/14/08")));
    // The folder and the name are always joined with a backslash, so a folder that already ends in
    // one, like C:\, gives a doubled separator.
    EXPECT_EQ("C:\\\\CrashOn_01_02_26.txt", CrashReportPath("C:\\", CrashReportFileName("01/02/26")));
}

TEST(CrashReportText, FolderTooLongForTheNameGivesNoPath) {
    const std::string name = CrashReportFileName("03/14/08");  // 20 characters
    // The folder gets 259 - 1 - 20 = 238 characters, so with the separator and the name the path
    // is exactly 259. One more character makes the path empty.
    const std::string fits(259 - 1 - name.size(), 'f');
    EXPECT_EQ(259u, CrashReportPath(fits.c_str(), name).size());
    EXPECT_EQ("", CrashReportPath((fits + "f").c_str(), name));
}

TEST(CrashReportText, ErrorValueChoice) {
    EXPECT_EQ("5", CrashReportErrorValue(5, true, 7, "a@b"));
    EXPECT_EQ("-1", CrashReportErrorValue(0xFFFFFFFFu, false, 0, "a@b"));
    EXPECT_EQ("Internal Code:7", CrashReportErrorValue(0, true, 7, "a@b"));
    // A zero first value with the flag set shows the internal code as signed, so 0x80000000 reads
    // as -2147483648.
    EXPECT_EQ("Internal Code:-2147483648", CrashReportErrorValue(0, true, 0x80000000u, "a@b"));
    EXPECT_EQ("Unknown Internal Location - email this file and TEMP\\FullSourceDump.zsc to a@b",
              CrashReportErrorValue(0, false, 7, "a@b"));
    EXPECT_EQ("120", SignedDecimal(120));
}
