// The reference-counted std::string of the older library interface, which the
// C++ runtime's exception classes (std::logic_error and its kin) keep their
// messages in; instantiated here, for launcher.exe only, for the reason given
// in string_instances.cpp.
#define _GLIBCXX_USE_CXX11_ABI 0
#include <string>

template class std::basic_string<char>;
