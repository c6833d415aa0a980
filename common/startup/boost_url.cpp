// Boost.URL, compiled into the program from its sources instead of linked
// from the system's compiled library, whose one object includes <iostream>
// (unused) and so constructs the standard streams on every start. Nothing in
// Boost.URL writes to a standard stream.
#include "common/startup/no_iostream_init.h"

#include <boost/url/src.hpp>
