// SwapGuard: replaces a variable (typically one of the replaceable function
// objects such as processNameFunc or clockFunc) for the lifetime of a scope
// and restores the original value when the scope ends. Meant for tests:
//
//   varnel::util::SwapGuard guard(varnel::util::hostnameSourceFunc,
//                                 [] { return std::optional<std::string>("box"); });
#ifndef VARNEL_COMMON_RUNTIME_UTIL_SWAP_GUARD_H_
#define VARNEL_COMMON_RUNTIME_UTIL_SWAP_GUARD_H_

#include <type_traits>
#include <utility>

namespace varnel::util {

template <class T>
class SwapGuard {
 public:
  // Stores `replacement` in `target`; the destructor puts the old value back.
  // The type is deduced from `target` alone, so a lambda can replace a
  // std::function directly.
  SwapGuard(T& target, std::type_identity_t<T> replacement)
      : target_(target), saved_(std::exchange(target, std::move(replacement))) {}
  ~SwapGuard() { target_ = std::move(saved_); }

  SwapGuard(const SwapGuard&) = delete;
  SwapGuard& operator=(const SwapGuard&) = delete;

 private:
  T& target_;
  T saved_;
};

}  // namespace varnel::util

#endif  // VARNEL_COMMON_RUNTIME_UTIL_SWAP_GUARD_H_
