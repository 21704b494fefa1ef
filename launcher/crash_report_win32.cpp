/*
 * Writes a profile-format crash report named after today's local date into the current folder,
 * holding the run's error value and error line. Any failure before the path is built, whether the
 * date, the folder or the length, leaves no file at all.
 */
#include "launcher/crash_report_win32.h"

#include <windows.h>

#include <ctime>
#include <string>

#include "common/byte_cursor.h"
#include "image/core_interface.h"
#include "image/exe_block.h"
#include "launcher/crash_report_text.h"
#include "launcher/settings.h"

void WriteCrashReport() {
    char date[16] = "";
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // strftime returns 0 when the text does not fit the 16-byte buffer, and then no report is
    // written.
    if (local == nullptr || std::strftime(date, sizeof date, "%m/%d/%y", local) == 0) return;

    char folder[MAX_PATH] = "";
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    // A return of MAX_PATH or more is the size the folder needs, meaning the buffer was too small.
    if (length == 0 || length >= MAX_PATH) return;
    // A folder that leaves no room for the name gets no report rather than a cut name.
    const std::string path = kesh::CrashReportPath(folder, kesh::CrashReportFileName(date));
    if (path.empty()) return;

    // The value written and the target file are both the report's own path.
    WritePrivateProfileStringA("COMMON", "PathToEXE", path.c_str(), path.c_str());
    const uint32_t internalCode =
        g_pGlobStruct != nullptr ? kesh::LoadU32(g_pGlobStruct + kesh::glob::kInternalCode) : 0;
    const std::string error = kesh::CrashReportErrorValue(g_ExeBlock.m_dwRuntimeErrorDWORD, g_pGlobStruct != nullptr,
                                                          internalCode, kesh::settings::kSupportEmail);
    WritePrivateProfileStringA("CEXE", "m_dwRuntimeErrorDWORD", error.c_str(), path.c_str());
    // The line is printed as a signed number, like the error value.
    const std::string line = kesh::SignedDecimal(g_ExeBlock.m_dwRuntimeErrorLineDWORD);
    WritePrivateProfileStringA("CEXE", "m_dwRuntimeErrorLineDWORD", line.c_str(), path.c_str());
}
