// Lets a third-party header that includes <iostream> be used without the
// start-up work <iostream> brings. Include this header first, before the
// third-party one; nothing else in the program may include <iostream>.
//
// With GCC 12's libstdc++, every file that includes <iostream> holds a static
// std::ios_base::Init object, and the first one constructed builds the eight
// standard stream objects and the classic locale with all its facets before
// main, on every start. The plugin writes its standard streams with plain
// system calls and never uses those objects, so this header declares them as
// <iostream> does, marks <iostream> as already included, and leaves the
// static object out.
//
// Code that does reach std::cout, std::cerr or the like must first construct
// a std::ios_base::Init of its own (a function-local static is enough); the
// users of this header do so on the paths that use the third-party library.
// Newer libstdc++ initialises the streams inside the library and this header
// changes nothing there; other standard libraries include <iostream> as usual.
#ifndef VARNEL_COMMON_STARTUP_NO_IOSTREAM_INIT_H_
#define VARNEL_COMMON_STARTUP_NO_IOSTREAM_INIT_H_

#include <istream>
#include <ostream>

// clang-format off
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM)
#define _GLIBCXX_IOSTREAM 1
namespace std _GLIBCXX_VISIBILITY(default) {
_GLIBCXX_BEGIN_NAMESPACE_VERSION
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
extern wistream wcin;
extern wostream wcout;
extern wostream wcerr;
extern wostream wclog;
_GLIBCXX_END_NAMESPACE_VERSION
}  // namespace std
#else
#include <iostream>
#endif
// clang-format on

#endif  // VARNEL_COMMON_STARTUP_NO_IOSTREAM_INIT_H_
