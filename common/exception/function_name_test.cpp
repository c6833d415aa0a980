/*
 * Checks ShortFunctionName against a table of demangled names paired with the exact short name
 * wanted, and against text that must come back unchanged. The first test groups its cases by kind:
 * parameter lists and qualifiers, lambdas, operators that look like brackets, library templates
 * cut to "<…>", and the unqualified names of inlined calls. The second feeds unbalanced brackets,
 * an empty string and an identifier-like symbol, all of which must pass through as they are.
 */
#include "common/exception/function_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel::exception {
namespace {

// Every case is checked on its own, so their order does not matter, and a new case is one more
// line in the table.
TEST(ShortFunctionNameTest, KeepsTheQualifiedNameOnly) {
  struct Case {
    // The input, written the way the demangler or the debug information prints it.
    const char* demangled;
    // The exact expected result, compared byte for byte. The shortened template lists use the
    // single UTF-8 ellipsis character, not three dots.
    const char* want;
  };
  const std::vector<Case> cases = {
      // Parameter lists, qualifiers, return types.
      {"main", "main"},
      {"varnel::conf::configImpl::Config() const", "varnel::conf::configImpl::Config"},
      {"varnel::run::Run(std::vector<std::__cxx11::basic_string<char, std::char_traits<char>, "
       "std::allocator<char> >, std::allocator<std::__cxx11::basic_string<char, std::char_traits<char>, "
       "std::allocator<char> > > > const&)",
       "varnel::run::Run"},
      {"varnel::a::B::C() const &&", "varnel::a::B::C"},
      {"varnel::a::B::C() volatile &", "varnel::a::B::C"},
      {"std::shared_ptr<varnel::ErrorValue const> varnel::json::Read<int>(int)", "varnel::json::Read<int>"},
      {"varnel::json::detail::Bind<varnel::conf::Config>(boost::json::value const&, varnel::conf::Config&)",
       "varnel::json::detail::Bind<varnel::conf::Config>"},
      {"varnel::(anonymous namespace)::RaiseHere()", "varnel::(anonymous namespace)::RaiseHere"},
      {"varnel::f[abi:cxx11](int)", "varnel::f"},
      {"varnel::f(int) [clone .cold]", "varnel::f"},
      {"varnel::f(int) [clone .constprop.0] [clone .isra.0]", "varnel::f"},
      // Lambdas keep their number, lose their parameters and those of the
      // function around them.
      {"varnel::conf::configImpl::Config() const::{lambda()#1}::operator()() const",
       "varnel::conf::configImpl::Config::{lambda#1}::operator()"},
      {"varnel::g(int)::{lambda(int, char)#2}::operator()(int, char) const", "varnel::g::{lambda#2}::operator()"},
      {"varnel::g()::{unnamed type#1}::h()", "varnel::g::{unnamed type#1}::h"},
      // Operators whose symbols look like brackets.
      {"varnel::X::operator()(int)", "varnel::X::operator()"},
      {"varnel::X::operator<(varnel::X const&) const", "varnel::X::operator<"},
      {"varnel::X::operator<<(int)", "varnel::X::operator<<"},
      {"varnel::X::operator>>=(int)", "varnel::X::operator>>="},
      {"varnel::X::operator<=>(varnel::X const&) const", "varnel::X::operator<=>"},
      {"varnel::X::operator->() const", "varnel::X::operator->"},
      {"varnel::X::operator[](unsigned long)", "varnel::X::operator[]"},
      {"varnel::X::operator==(varnel::X const&) const", "varnel::X::operator=="},
      {"varnel::X::operator bool() const", "varnel::X::operator bool"},
      {"varnel::X::operator unsigned long() const", "varnel::X::operator unsigned long"},
      {"varnel::X::operator std::vector<int, std::allocator<int> >() const",
       "varnel::X::operator std::vector<int, std::allocator<int> >"},
      // Library internals: template arguments shortened.
      {"std::_Function_handler<std::shared_ptr<varnel::ErrorValue const> (std::vector<int> const&), "
       "std::shared_ptr<varnel::ErrorValue const> (*)(std::vector<int> const&)>::_M_invoke(std::_Any_data "
       "const&, std::vector<int> const&)",
       "std::_Function_handler<…>::_M_invoke"},
      {"void std::call_once<varnel::conf::configImpl::Config() const::{lambda()#1}>(std::once_flag&, "
       "varnel::conf::configImpl::Config() const::{lambda()#1}&&)",
       "std::call_once<…>"},
      {"std::basic_ostream<char, std::char_traits<char> >& std::operator<< <std::char_traits<char> "
       ">(std::basic_ostream<char, std::char_traits<char> >&, char const*)",
       "std::operator<< <…>"},
      {"boost::json::basic_parser<varnel::json::detail::X>::write_some(bool, char const*, unsigned long, "
       "boost::system::error_code&)",
       "boost::json::basic_parser<…>::write_some"},
      {"__gnu_cxx::__normal_iterator<int*, std::vector<int> >::operator++()",
       "__gnu_cxx::__normal_iterator<…>::operator++"},
      // Names of inlined calls as the debug information has them: unqualified.
      {"__invoke_impl<void, varnel::conf::configImpl::Config() const::<lambda()> >", "__invoke_impl<…>"},
      {"call_once<varnel::conf::configImpl::Config() const::<lambda()> >", "call_once<…>"},
      {"operator()", "operator()"},
      {"_FUN", "_FUN"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so that a single run reports every wrong case instead of
  // stopping at the first one.
  for (const Case& c : cases) {
    // Streaming the input into the failure message shows which row failed, since the expected
    // strings alone are often ambiguous.
    EXPECT_EQ(ShortFunctionName(c.demangled), c.want) << c.demangled;
  }
}

TEST(ShortFunctionNameTest, LeavesWhatItCannotParse) {
  // The empty string must give an empty result. "x)y" and "g>()" close a bracket that was never
  // opened, while "f(int", "a<b" and "{lambda(#1" open one that is never closed.
  for (const char* text : {"", "f(int", "a<b", "x)y", "g>()", "{lambda(#1", "_Z3foov"}) {
    // The inputs here are the expected results too, so any change at all to such text fails.
    EXPECT_EQ(ShortFunctionName(text), text) << text;
  }
}

}  // namespace
}  // namespace varnel::exception
