// The core library's side of the contract: the export names that the launcher
// looks up and the byte offsets of the shared record (GlobStruct) that it reads
// and writes. The core library and its plug-ins are built elsewhere; these
// names and offsets are what binary compatibility with them rests on.
#pragma once

#include <cstdint>

namespace kesh {

// File name of the core library as it is listed in the program image.
inline constexpr const char kCoreLibraryName[] = "orvelcore.dll";

// Core library entry points, in the order in which the launcher calls them.
namespace core_export {
inline constexpr const char GetGlobPtr[] = "?GetGlobPtr@@YAKXZ";  // optional
inline constexpr const char PassCmdLineHandlerPtr[] = "?PassCmdLineHandlerPtr@@YAXPAX@Z";
inline constexpr const char PassErrorHandlerPtr[] = "?PassErrorHandlerPtr@@YAXPAX@Z";
inline constexpr const char PassEscapePtr[] = "?PassEscapePtr@@YAXPAX@Z";
inline constexpr const char PassBreakOutPtr[] = "?PassBreakOutPtr@@YAXPAX@Z";
inline constexpr const char PassStructurePatterns[] = "?PassStructurePatterns@@YAXPAXK@Z";
inline constexpr const char PassDLLs[] = "?PassDLLs@@YAXXZ";
inline constexpr const char InitDisplay[] = "?InitDisplay@@YAKKKKKPAUHINSTANCE__@@PAD@Z";
inline constexpr const char CreateVariableSpace[] = "?CreateVariableSpace@@YAKK@Z";
inline constexpr const char CreateDataSpace[] = "?CreateDataSpace@@YAKK@Z";
inline constexpr const char PassDataStatementPtr[] = "?PassDataStatementPtr@@YAXPAD0@Z";
inline constexpr const char DeleteSingleVariableAllocation[] = "?DeleteSingleVariableAllocation@@YAXPAK@Z";
inline constexpr const char UnDimDD[] = "?UnDimDD@@YAKK@Z";
inline constexpr const char DeleteDataSpace[] = "?DeleteDataSpace@@YAXXZ";          // optional
inline constexpr const char DeleteVariableSpace[] = "?DeleteVariableSpace@@YAXXZ";  // optional
inline constexpr const char CloseDisplay[] = "?CloseDisplay@@YAKXZ";                // optional
}  // namespace core_export

// Entry points of a plug-in that the launcher constructs.
namespace plugin_export {
inline constexpr const char Constructor[] = "?Constructor@@YAXXZ";
inline constexpr const char GetNumDependencies[] = "?GetNumDependencies@@YAHXZ";
inline constexpr const char GetDependencyID[] = "?GetDependencyID@@YAPBDH@Z";
inline constexpr const char ReceiveDependenciesHinstance[] = "?ReceiveDependenciesHinstance@@YAXPADPAUHINSTANCE__@@@Z";
inline constexpr const char ReceiveCoreDataPtr[] = "?ReceiveCoreDataPtr@@YAXPAX@Z";
inline constexpr const char PreDestructor[] = "?PreDestructor@@YAXXZ";
inline constexpr const char Destructor[] = "?Destructor@@YAXXZ";
}  // namespace plugin_export

// Byte offsets in GlobStruct. Every field is 4 bytes unless stated.
namespace glob {
inline constexpr uint32_t kPluginHandlesFirst = 48;  // 48..180: known plug-ins' module handles
inline constexpr uint32_t kPluginHandlesLast = 180;
inline constexpr uint32_t kTeskHandle = 180;
inline constexpr uint32_t kWorkFolderPath = 313;  // 260 bytes: work folder path, then the extra error text
inline constexpr uint32_t kWorkFolderPathSize = 260;
inline constexpr uint32_t kCoreValue = 576;
inline constexpr uint32_t kExePathText = 580;   // address of the executable path text
inline constexpr uint32_t kInternalCode = 584;  // written by the core library
inline constexpr uint32_t kCodeBlock = 588;     // start of the program's code block
inline constexpr uint32_t kHostWindow = 600;
inline constexpr uint32_t kIconModule = 604;  // written by the core library
inline constexpr uint32_t kIcon = 624;
inline constexpr uint32_t kHostWindowValue = 640;
inline constexpr uint32_t kDirectXVersionText = 816;
inline constexpr uint32_t kTableCopySize = 916;
inline constexpr uint32_t kTableCopy = 920;
inline constexpr uint32_t kTableCopyBytes = 1280;  // 256 handles (1024 bytes), then 256 construct flags
}  // namespace glob

// Resource id of the icon that the core library's module carries.
inline constexpr uint32_t kIconResourceId = 101;

}  // namespace kesh

// The shared record, as GetGlobPtr returned it; null until the core library
// has been loaded and answered. Everything that reads GlobStruct tests this first.
extern unsigned char* g_pGlobStruct;
