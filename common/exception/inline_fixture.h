// A call chain whose innermost function is always inlined, compiled with
// optimisation whatever the build type, so that the trace tests see a real
// inline expansion: one return address, two source frames.
#ifndef VARNEL_COMMON_EXCEPTION_INLINE_FIXTURE_H_
#define VARNEL_COMMON_EXCEPTION_INLINE_FIXTURE_H_

#include <memory>

#include "common/exception/exception.h"

namespace varnel::exception::fixture {

// Returns an exception raised by an always-inlined function called from here.
std::shared_ptr<const Exception> CallsInlined();

// The lines of the call of New in the inlined function and of the call of
// that function in CallsInlined.
extern const int kNewLine;
extern const int kInlinedCallLine;

}  // namespace varnel::exception::fixture

#endif  // VARNEL_COMMON_EXCEPTION_INLINE_FIXTURE_H_
