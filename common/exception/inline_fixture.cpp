#include "common/exception/inline_fixture.h"

namespace varnel::exception::fixture {

[[gnu::always_inline]] inline std::shared_ptr<const Exception> RaiseInlined() {
  return New("Inlined", nullptr);  // kNewLine
}

const int kNewLine = __LINE__ - 3;

[[gnu::noinline]] std::shared_ptr<const Exception> CallsInlined() {
  auto e = RaiseInlined();  // kInlinedCallLine
  // Keeps the call above from becoming a jump, so this function has a frame.
  asm volatile("" ::: "memory");
  return e;
}

const int kInlinedCallLine = __LINE__ - 6;

}  // namespace varnel::exception::fixture
