// std::string's members, instantiated here for launcher.exe only.
//
// The C++ runtime's archive holds them as one prebuilt object, compiled for
// speed, which the link takes whole as soon as one member is called. Compiled
// here for size, they cost the stub a good deal less.
#include <string>

template class std::basic_string<char>;
