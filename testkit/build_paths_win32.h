// Test kit: where the build put the programs and libraries that the tests
// start or load. Test programs live in <build>\tests, the shipped programs
// in <build>\bin, the stand-ins in <build>\standins.
#pragma once

#include <string>

namespace kesh::testkit {

// Folder of the running test program, with a trailing backslash.
std::string ThisProgramFolder();

std::string LauncherPath();
std::string CompressorPath();
std::string KeshpackPath();
// A stand-in library by its target name, e.g. "standin_core".
std::string StandInPath(const std::string& target);

}  // namespace kesh::testkit
