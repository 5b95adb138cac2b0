// The program has no exceptions, and nothing it does ends in std::terminate by design. The
// library's default terminate handler prints the demangled type of an escaping exception,
// which alone links the C++ demangler (about 37 KB, a tenth of the exe); this one just stops.
//
// Likewise a thread that cannot be started would throw std::system_error, which nothing
// catches; the library's thrower links the error categories and both kinds of std::string
// (about 60 KB). Stopping at once is what the uncaught exception would have come to.
#include <bits/functexcept.h>

#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_system_error(int) { std::abort(); }
}  // namespace std
