// The contract between the tests and the recording stand-in libraries: the
// environment variables that steer them and the extra exports that a test
// program calls. Portable: the tests on both builds may include it.
//
// Every stand-in appends one line per call to the file named by kLogVariable:
//   "<own file name, lower case> <Call> key=value ..."
// Behaviour is read per library from kBehaviourPrefix + KEY + ":" + own file
// name in lower case, e.g. "KESH_STANDIN_DEPS:tesk.dll" = "a.dll|b.dll".
#pragma once

namespace kesh::standin {

inline constexpr const char kLogVariable[] = "KESH_STANDIN_LOG";
inline constexpr const char kBehaviourPrefix[] = "KESH_STANDIN_";

// Keys understood by the core stand-in.
inline constexpr const char kInitDisplayResult[] = "INITDISPLAY";    // decimal result, default 0
inline constexpr const char kGlobPtrResult[] = "GLOBPTR";            // "0": GetGlobPtr answers 0
inline constexpr const char kCloseDisplayResult[] = "CLOSEDISPLAY";  // decimal result, default 7
inline constexpr const char kIconModule[] = "ICONMODULE";            // "self": own handle at 604, "exe": the
                                                                     // game executable's
inline constexpr const char kExtraErrorLength[] = "EXTRATEXT";       // StandInSetError also stores an extra
                                                                     // error text of this many 'x' behind the
                                                                     // work folder path at 313
inline constexpr const char kSnapshotFolder[] = "SNAPSHOT";          // folder: at the first call the core's own
                                                                     // folder (the work folder) is copied there

// Keys understood by the plug-in stand-in.
inline constexpr const char kDependencies[] = "DEPS";            // names separated by '|'
inline constexpr const char kDependencyCount[] = "NUMDEPS";      // overrides the count of DEPS
inline constexpr const char kConstructorThrows[] = "THROW";      // "1": the Constructor throws (foreign C++)
inline constexpr const char kPumpWindow[] = "PUMP";              // window name: the Constructor pumps
                                                                 // messages until that window is 640 wide
inline constexpr const char kLoadLibrary[] = "LOADLIB";          // library name: the Constructor loads it
                                                                 // with LoadLibraryA and logs where from
inline constexpr const char kLoadLibraryInRun[] = "RUNLOADLIB";  // the same from StandInValue, called by the
                                                                 // program while the start folder is current

// Extra exports the compiled test programs call.
inline constexpr const char kPrintExport[] = "?StandInPrint@@YAXPAD@Z";      // core: logs a text
inline constexpr const char kAddExport[] = "?StandInAdd@@YAKKK@Z";           // core: logs and returns a + b
inline constexpr const char kSetErrorExport[] = "?StandInSetError@@YAXK@Z";  // core: runtime error number
inline constexpr const char kThrowExport[] = "?StandInThrow@@YAXXZ";         // core: a foreign C++ throw
inline constexpr const char kFaultExport[] = "?StandInFault@@YAXXZ";         // core: an access violation
inline constexpr const char kPluginValueExport[] = "?StandInValue@@YAKXZ";   // plug-in: logs, returns kPluginValue

inline constexpr unsigned long kPluginValue = 4242;

// The code that a foreign C++ throw raises.
inline constexpr unsigned long kForeignThrowCode = 0xE06D7363UL;

}  // namespace kesh::standin
