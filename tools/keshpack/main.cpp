/*
 * Hands the arguments after the program name to the keshpack commands.
 */
#include <iostream>

#include "tools/keshpack/commands/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kesh::keshpack::RunKeshpack(args, std::cout, std::cerr);
}
