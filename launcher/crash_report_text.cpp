/*
 * Builds the crash report's file name, its full path and the texts of its values, using nothing
 * but strings and formatting.
 */
#include "launcher/crash_report_text.h"

#include "common/text_format.h"

namespace kesh {

std::string CrashReportFileName(const char* dateText) {
    std::string date = dateText;
    // Each slash becomes an underscore, so the date text adds no folder separators to the name.
    for (char& c : date)
        if (c == '/') c = '_';
    return "CrashOn_" + date + ".txt";
}

std::string CrashReportPath(const char* currentFolder, const std::string& fileName) {
    std::string path = std::string(currentFolder) + "\\" + fileName;
    // A path of 260 or more characters yields an empty string, so the longest path allowed is 259.
    if (path.size() >= kCrashReportPathCapacity) return std::string();
    return path;
}

std::string SignedDecimal(uint32_t value) {
    char text[16];
    // The value is read as signed, so 0xFFFFFFFF prints as "-1".
    FormatText(text, sizeof text, "%d", static_cast<int32_t>(value));
    return text;
}

std::string CrashReportErrorValue(uint32_t runtimeError, bool haveGlobStruct, uint32_t internalCode,
                                  const char* supportEmail) {
    // A nonzero runtime error takes precedence; the internal code is used only when the error is 0
    // and the record exists.
    if (runtimeError != 0) return SignedDecimal(runtimeError);
    if (haveGlobStruct) return "Internal Code:" + SignedDecimal(internalCode);
    std::string text = "Unknown Internal Location - email this file and TEMP\\FullSourceDump.zsc to ";
    text += supportEmail;
    // Truncation keeps the text within 259 characters whatever the length of the address.
    if (text.size() > 259) text.resize(259);  // values are built in 260 characters
    return text;
}

}  // namespace kesh
