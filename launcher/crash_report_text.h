// Portable texts of the crash report: its file name and its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesh {

inline constexpr size_t kCrashReportPathCapacity = 260;

// "MM/DD/YY" (the standard library's date text) with each '/' turned into '_'.
std::string CrashReportFileName(const char* dateText);

// folder + "\" + file name; empty when the result would not fit 259
// characters, in which case no report is written.
std::string CrashReportPath(const char* currentFolder, const std::string& fileName);

// The "m_dwRuntimeErrorDWORD" value: the number, else the internal code when
// the shared record exists, else the fixed text with the support address.
std::string CrashReportErrorValue(uint32_t runtimeError, bool haveGlobStruct, uint32_t internalCode,
                                  const char* supportEmail);

std::string SignedDecimal(uint32_t value);

}  // namespace kesh
