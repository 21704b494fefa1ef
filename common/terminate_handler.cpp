// The terminate handler of the shipped binaries (launcher.exe, compress.dll).
//
// The C++ runtime's default handler names the uncaught exception's type on
// standard error, and to do so carries a symbol demangler and the C library's
// full printf, which together would be a third of the stub. The launcher is a
// GUI program: it has no standard error a player could read, and neither it
// nor compress.dll is built with C++ exceptions. Should the runtime's
// terminate still be linked, the default handler is replaced by one that
// ends the process the same way, without the words nobody sees.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
