// The program has no exceptions, and nothing it does ends in std::terminate by design. The
// library's default terminate handler prints the demangled type of an escaping exception,
// which alone links the C++ demangler (about 37 KB, a tenth of the exe); this one just stops.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
