// Shortens a demangled C++ function name to the qualified name a programmer
// writes: namespaces, classes and the function, without parameter lists,
// return types, cv- or reference qualifiers or clone suffixes. Used by the
// stack frames of exceptions and of the fatal stop.
#ifndef VARNEL_COMMON_EXCEPTION_FUNCTION_NAME_H_
#define VARNEL_COMMON_EXCEPTION_FUNCTION_NAME_H_

#include <string>
#include <string_view>

namespace varnel::exception {

// Examples:
//   "varnel::conf::configImpl::Config() const"   -> "varnel::conf::configImpl::Config"
//   "std::shared_ptr<E> varnel::f<int>(int)"      -> "varnel::f<int>"
//   "varnel::g(int)::{lambda(int)#1}::operator()(int) const"
//                                                 -> "varnel::g::{lambda#1}::operator()"
//   "std::_Function_handler<void (), F>::_M_invoke(std::_Any_data const&)"
//                                                 -> "std::_Function_handler<…>::_M_invoke"
// Template argument lists are kept for our own code and shortened to "<…>"
// for library internals (names in std, __gnu_cxx, boost, CLI or re2) and for
// unqualified names (the debug information's names of some inlined calls). Text that
// does not parse as a name (unbalanced brackets) is returned unchanged, so the
// result is never worse than the input.
std::string ShortFunctionName(std::string_view demangled);

}  // namespace varnel::exception

#endif  // VARNEL_COMMON_EXCEPTION_FUNCTION_NAME_H_
