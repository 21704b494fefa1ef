// The compiled program that the link tests run, up to where their endings
// differ: statements 10 to 14 put 5 in a variable, print "hello", add 37 to
// it through the core, take the plug-in's value, and jump over a print of
// "skipped" when the total is 42. The caller has listed the core in slot 1 and
// the plug-in that exports the value in pluginSlot.
#pragma once

#include <cstdint>

#include "testkit/program_builder.h"

namespace kesh::test {

struct CountingProgram {
    uint32_t print, add, value, setError;  // functions
    uint32_t hello, skipped;               // strings
    uint32_t total, fromPlugin;            // variables
};

CountingProgram BeginCountingProgram(testkit::ProgramBuilder& p, uint32_t pluginSlot);

}  // namespace kesh::test
