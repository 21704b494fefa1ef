// std::string's members, instantiated here for launcher.exe only.
//
// The C++ runtime's archive holds them as one prebuilt object, compiled for
// speed and with unwind tables, which the link takes whole, with the
// runtime's unwinder, as soon as one member is called. Compiled here like the
// rest of the stub, they cost it only the members it calls.
#include <string>

template class std::basic_string<char>;
