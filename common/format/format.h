// The printf-style formatter behind log lines, error texts and path templates.
//
// Formats follow the conventions of Go's fmt package for the verbs this
// program uses:
//
//   %s   a text unchanged; an error's message
//   %v   the value's default form: texts unchanged, numbers in decimal,
//        true/false, an error's message, a record as {a b}, a list as [a b],
//        a map as map[k:v k2:v2] in ascending key order, an absent value
//        (null Error, null pointer, empty optional, nullptr) as <nil>
//   %+v  as %v, each record field preceded by its name: {Name:a Other:b}
//   %d   an integer in decimal          %x %X  an integer or the bytes of a
//   %q   a double-quoted, escaped text         text in hexadecimal
//   %%   a percent sign
// and also %t (bool), %c (character), %o %b (integers), %e %E %f %F %g %G
// (floats) and %T (the argument's type name).
//
// Flags '+', '-', '#', '0', ' ', a width and a precision ("%-8s", "%05d",
// "%.3f", "%.2s", "%*d") apply as in Go; widths and precisions count UTF-8
// characters. '#' with %v (Go syntax) is ignored. Widths and precisions above
// 1000000 are refused (a written one ends the format with %!(NOVERB), a '*'
// one gives %!(BADWIDTH) / %!(BADPREC)), so a format read from a file cannot
// make the output grow without bound.
//
// Mistakes never fail the call; they show up in the output instead:
//   %!d(string=x)          the verb does not suit the value (type=value)
//   %!z(int=5)             an unknown verb
//   %!v(MISSING)           a placeholder without argument (also for %+v)
//   %!(EXTRA int=5, string=x)  arguments left over (a null Error as <nil>)
//   %!(NOVERB)             the format ends in the middle of a placeholder
//   %!(BADWIDTH) %!(BADPREC)  a '*' whose argument is not a suitable integer
//   %!s(<nil>)             a null Error, nullptr or null const char* with a
//                          verb other than %v (a null T* shows %!s(*T=<nil>))
//   %!v(PANIC)             printing the value threw (a FormatValue, String()
//                          or Error() that throws); nothing escapes the call
//   ...                    nesting deeper than 64 levels (a pointer cycle)
//
// Type names in markers: "string" (std::string, std::string_view,
// const char*, char arrays), "bool", "char", "int8" "int16" "int" "int64"
// (long and long long) "uint8" "uint16" "uint" "uint64", "float32",
// "float64", "error" (any Error or ErrorValue), "[]T" for lists, "map[K]V"
// for maps, "*T" for pointers, and the C++ name of anything else without its
// leading "varnel::" (e.g. "conf::Config").
//
// Values and how they print:
//   - `char` is a character: %s %v %c print it, %q quotes it ('a'), %d %x
//     give its code. signed char / unsigned char (int8_t, uint8_t) are numbers.
//   - A null `const char*` is an absent value (<nil>); a char array prints up
//     to its first NUL byte.
//   - `Error` (and any std::shared_ptr to an ErrorValue subclass): null is
//     absent; otherwise the error's Format hook is asked first and, when it
//     renders itself, its text is used as is (width and precision ignored);
//     else Error() prints as a text for %s %v %q %x %X, and other verbs give
//     the %!d(error=message) marker.
//   - A raw pointer, std::shared_ptr or std::unique_ptr prints its pointee;
//     std::optional its value. Null and empty are absent, except that a
//     missing list or map (std::optional<std::vector<T>>, ...) prints as an
//     empty one: [] and map[].
//   - Lists: any range (std::vector, std::array, std::span, ...) prints as
//     [a b], each item with the same verb and flags. A range of bytes (char,
//     unsigned char, std::byte) prints as a text for %s %q %x %X.
//   - Maps: std::map, std::unordered_map (sorted by key for printing).
//   - Records described with BOOST_DESCRIBE_STRUCT print their public members
//     in declaration order, texts without quotes, nested records alike.
//   - Enumerations print their underlying integer.
//   - A type with a member `String() const` returning a text prints that text
//     for %s %v %q %x %X (Go's Stringer).
//   - Anything else can take part through a free function found by
//     argument-dependent lookup in the type's own namespace:
//
//         void FormatValue(varnel::format::State& state, const T& value);
//
//     It appends the value's text for state.Verb() to state.Out(), usually by
//     calling state.WriteText(...) (a text honouring verb, width and
//     precision), state.Print(MakeArg(member)) (a nested value) or
//     state.BadVerb() (the marker for a verb it does not support). It takes
//     precedence over every built-in rule above.
//   Types that match none of these rules do not compile.
//
// Cost: no iostreams, no locale, no allocation beyond the output string for
// the common values (texts, integers, errors, records).
#ifndef VARNEL_COMMON_FORMAT_FORMAT_H_
#define VARNEL_COMMON_FORMAT_FORMAT_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include "common/exception/error.h"

namespace varnel::format {

class State;
class Arg;

namespace detail {

// What the formatter needs to know about one argument type.
struct ArgType {
  void (*print)(State& state, const void* value);   // the value for the state's verb
  void (*name)(std::string& out);                   // the type name used in markers
  bool (*as_int)(const void* value, long long* n);  // integer value for a '*' width
  bool (*is_nil)(const void* value);                // a null Error or nullptr: a bare <nil>
};

template <class T>
struct TypeOps;  // defined below
template <class T>
void PrintValue(State& state, const T& value);
template <class R>
void PrintList(State& state, const R& range);

template <class T>
inline constexpr ArgType kArgType = {&TypeOps<T>::Print, &TypeOps<T>::Name, &TypeOps<T>::AsInt, &TypeOps<T>::IsNil};

}  // namespace detail

// A cheap, non-owning reference to one argument of a format. Made implicitly
// from any value (or with MakeArg); it must not outlive that value.
class Arg {
 public:
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Arg>) Arg(const T& value)
  noexcept  // NOLINT(google-explicit-constructor): implicit by design
      : value_(static_cast<const void*>(std::addressof(value))), type_(&detail::kArgType<T>) {}

  // Referring to a temporary would dangle once the full expression ends, so
  // it is refused: name the value first.
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Arg> && !std::is_lvalue_reference_v<T>) Arg(const T&& value)
  = delete;

  // Appends the argument's type name as markers show it ("int", "string").
  void AppendTypeName(std::string& out) const { type_->name(out); }

 private:
  friend class State;
  friend void Append(std::string& out, std::string_view format, std::span<const Arg> args);

  const void* value_;
  const detail::ArgType* type_;
};

// Makes an Arg referring to `value`. The Arg must not outlive `value`;
// temporaries are refused for that reason.
template <class T>
Arg MakeArg(const T& value) noexcept {
  return Arg(value);
}
template <class T>
requires(!std::is_lvalue_reference_v<T>) Arg MakeArg(const T&& value)
= delete;

// The placeholder being printed: where text goes, the verb and its flags.
// Handed to FormatValue overloads; only the formatter creates it.
class State {
 public:
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The output string; append the value's text here.
  std::string& Out() { return out_; }

  // The verb letter ('v', 's', 'd', ...). Non-ASCII verbs are reported as
  // their code point.
  char32_t Verb() const { return verb_; }
  // The '+' flag. With %v it asks for field names (%+v).
  bool Plus() const { return plus_; }
  bool Minus() const { return minus_; }  // '-': pad on the right
  bool Sharp() const { return sharp_; }  // '#': alternate form
  bool Space() const { return space_; }  // ' '
  bool Zero() const { return zero_; }    // '0': pad with zeros
  bool HasWidth() const { return has_width_; }
  int Width() const { return width_; }  // 0..1000000; meaningful when HasWidth()
  bool HasPrecision() const { return has_precision_; }
  int Precision() const { return precision_; }  // 0..1000000; when HasPrecision()

  // Prints a nested value (a member, an item) with the current verb and flags.
  void Print(const Arg& value);

  // Writes `text` the way a text value prints for the current verb: %s %v
  // unchanged, %q quoted, %x %X in hexadecimal, with width and precision;
  // any other verb writes the bad-verb marker for the value being printed.
  void WriteText(std::string_view text);

  // Writes `text` padded to the width (spaces, or zeros with '0'; on the
  // right with '-'), counting UTF-8 characters. No other processing.
  void WritePadded(std::string_view text);

  // Writes the marker for a verb the value being printed does not support:
  // "%!" verb "(" type "=" value-as-%v ")".
  void BadVerb();

  // Integer and float helpers for FormatValue overloads: print the number
  // for the current verb (d v x X o b c q for integers; v e E f F g G for
  // floats), or the bad-verb marker.
  void WriteSigned(long long value);
  void WriteUnsigned(unsigned long long value);
  void WriteFloat(double value, bool is_float32);

  // Writes an absent value: <nil> for %v, the marker "%!s(<nil>)" (Errors,
  // nullptr) or "%!s(*T=<nil>)" (typed pointers) for other verbs.
  void WriteAbsent();

 private:
  friend void Append(std::string& out, std::string_view format, std::span<const Arg> args);
  template <class T>
  friend void detail::PrintValue(State& state, const T& value);
  template <class R>
  friend void detail::PrintList(State& state, const R& range);

  explicit State(std::string& out) : out_(out) {}

  void ClearFlags();
  void WriteBool(bool value);
  void WriteChar(char c);
  void WriteError(const ErrorValue& error);
  void WriteBytes(std::string_view bytes);  // a byte list printed as a text
  bool WantsBytesAsText() const;            // %s %q %x %X on a byte list
  void WriteInteger(unsigned long long magnitude, bool negative);
  void WriteQuoted(std::string_view text);
  void WriteHex(std::string_view bytes, bool upper);
  void PadSince(std::size_t start);  // pads out_[start..] to the width
  bool SignPlus() const { return plus_ && verb_ != U'v'; }
  bool AltForm() const { return sharp_ && verb_ != U'v'; }

  std::string& out_;
  const Arg* current_ = nullptr;  // the value being printed, for BadVerb
  char32_t verb_ = 'v';
  std::string_view verb_text_ = "v";  // the verb's bytes as written
  bool plus_ = false;
  bool minus_ = false;
  bool sharp_ = false;
  bool space_ = false;
  bool zero_ = false;
  bool has_width_ = false;
  bool has_precision_ = false;
  bool erroring_ = false;  // inside a bad-verb marker
  int depth_ = 0;          // nesting of Print calls
  int width_ = 0;
  int precision_ = 0;
};

// Appends `format` with its placeholders filled from `args` to `out`.
// Never fails and never throws (beyond std::bad_alloc from the string):
// problems in the format or the arguments appear as markers in the output.
void Append(std::string& out, std::string_view format, std::span<const Arg> args);

// Returns `format` with its placeholders filled from `args`; see Append.
std::string Vsprintf(std::string_view format, std::span<const Arg> args);

// Returns `format` with its placeholders filled from `args`; see Append.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  const std::array<Arg, sizeof...(A)> list{Arg(args)...};
  return Vsprintf(format, std::span<const Arg>(list.data(), list.size()));
}

}  // namespace varnel::format

// The dispatch templates behind Arg and Sprintf.
#include "common/format/format_internal.h"  // IWYU pragma: export

#endif  // VARNEL_COMMON_FORMAT_FORMAT_H_
