// Writes the demo's compiled program (_virtual.dat): it prints a greeting,
// counts to five in a loop with a variable, and shows its command line, all
// through calls into the demo core library.
#include <cstdio>
#include <fstream>
#include <vector>

#include "testkit/program_builder.h"

// Exits with 2 on a wrong argument count, 1 when the image cannot be written, and 0 after printing
// the path and size.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_image OUTPUT\n");
        return 2;
    }
    kesh::testkit::ProgramBuilder b;
    b.Display(1, 640, 480, 32).Title("Kesh launcher demo");
    b.AddLibrary(1, "orvelcore.dll");
    // Each function is tied to library 1, which was added just above; CallAndCheck takes the
    // number that is returned here.
    const uint32_t print = b.AddFunction(1, "?DemoPrint@@YAXPAD@Z");
    const uint32_t printNumber = b.AddFunction(1, "?DemoPrintNumber@@YAXK@Z");
    const uint32_t printCommandLine = b.AddFunction(1, "?DemoPrintCommandLine@@YAXXZ");
    const uint32_t hello = b.AddString("Hello from a compiled Kesh program!");
    const uint32_t done = b.AddString("Counted to five: a loop, a variable, patched calls.");
    // The strings and the one variable are referred to by the numbers these calls return, and the
    // code below uses only those numbers.
    const uint32_t counter = b.AddVariable();

    auto& code = b.Code();
    b.Statement(1);
    code.PushString(hello);
    // The second argument of CallAndCheck matches the count of values pushed just before it: one
    // here, none for printCommandLine.
    b.CallAndCheck(print, 1);
    b.Statement(2);
    code.StoreConstant(counter, 0);
    auto loop = code.NewLabel();
    // The label is bound after the store of 0, so the loop repeats only the increment, the print
    // and the compare.
    code.Bind(loop);
    b.Statement(3);
    code.AddConstant(counter, 1);
    b.Statement(4);
    code.PushVariable(counter);
    b.CallAndCheck(printNumber, 1);
    b.Statement(5);
    code.CompareConstant(counter, 5);
    // Jumps back while the counter differs from 5, so the prints are 1, 2, 3, 4 and 5; after the
    // fifth the compare is equal and control falls through to statement 6.
    code.JumpIfNotEqual(loop);
    b.Statement(6);
    code.PushString(done);
    b.CallAndCheck(print, 1);
    b.Statement(7);
    b.CallAndCheck(printCommandLine, 0);

    const std::vector<uint8_t> bytes = b.Write();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_demo_image: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", argv[1], bytes.size());
    return 0;
}
