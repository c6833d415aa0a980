// The JSON writer: one string escaper and one token writer shared by the
// indented file layout and the compact form of response bodies.
//
// Layouts:
//   compact   no blank or line break between tokens, no closing line feed:
//             {"a":1,"b":["x","y"],"c":{}}
//   indented  each member and element on a line of its own, three spaces per
//             nesting level, ": " after a key, empty objects and lists as {}
//             and [] on one line:
//             {
//                "a": 1,
//                "b": [
//                   "x"
//                ],
//                "c": {}
//             }
//
// Values: std::string, std::string_view and character arrays as strings;
// bool; integers of every width (characters excluded) in decimal; double in
// the shortest form that reads back exactly (exponent form below 1e-6 and
// from 1e21 up); timeutil::Time as an RFC 3339 string; std::optional as null
// when empty; std::vector as a list; std::map with text keys as an object in
// ascending key order; described records (keys.h) as objects in member order.
// Other types do not compile.
//
// Encoding fails, and the caller must discard the text, for a NaN or infinite
// double and for a time whose year lies outside 0..9999 or whose offset is
// 24 hours or more (RFC 3339 cannot express them).
#ifndef VARNEL_COMMON_JSON_ENCODER_H_
#define VARNEL_COMMON_JSON_ENCODER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "common/exception/error.h"
#include "common/json/keys.h"
#include "common/timeutil/time.h"

namespace varnel::json {

// Appends `s` to `out` as a JSON string: in double quotes, with the quote and
// the backslash escaped by a backslash; \b \f \n \r \t for those controls and
// \u00xx (lower-case hex) for the other bytes below 0x20; \u003c \u003e
// \u0026 for < > &; \u2028 and \u2029 for the line and paragraph separators;
// \ufffd for each byte that does not begin a valid UTF-8 sequence. Every other
// byte is copied as it is. Never fails.
void AppendQuoted(std::string& out, std::string_view s);

// Writes JSON tokens to a text in one of the two layouts. The structure calls
// (Open/Key/Element/Close) must nest properly; the caller tells whether a
// member or element is the first of its container.
class Encoder {
 public:
  enum class Layout { kCompact, kIndented };

  Encoder(std::string& out, Layout layout) : out_(out), indented_(layout == Layout::kIndented) {}

  void OpenObject();
  void Key(bool first, std::string_view key);  // the separator, the key and its colon
  void CloseObject(bool empty);
  void OpenArray();
  void Element(bool first);  // the separator before an element
  void CloseArray(bool empty);

  void String(std::string_view s) { AppendQuoted(out_, s); }
  void Bool(bool b);
  void Int(std::int64_t i);
  void Uint(std::uint64_t u);
  void Null();
  void Double(double d);               // records a failure for NaN and infinities
  void Time(const timeutil::Time& t);  // records a failure outside RFC 3339

  // The first failure recorded, or nullptr. The text is then unusable.
  const Error& error() const { return error_; }

 private:
  void NewLine();

  std::string& out_;
  bool indented_;
  int depth_ = 0;
  Error error_;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <class V, class C, class A>
struct IsTextMap<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
inline constexpr bool IsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class>
inline constexpr bool kUnsupported = false;

// Writes `v` with `e`; see the top of this file for the supported types.
template <class T>
void EncodeValue(Encoder& e, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    e.Bool(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    e.String(v);
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
    e.String(std::string_view(v, std::char_traits<char>::length(v)));
  } else if constexpr (std::is_integral_v<T> && !IsCharacter<T>) {
    if constexpr (std::is_signed_v<T>) {
      e.Int(v);
    } else {
      e.Uint(v);
    }
  } else if constexpr (std::is_same_v<T, double>) {
    e.Double(v);
  } else if constexpr (std::is_same_v<T, timeutil::Time>) {
    e.Time(v);
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      EncodeValue(e, *v);
    } else {
      e.Null();
    }
  } else if constexpr (IsVector<T>::value) {
    using Item = typename T::value_type;
    e.OpenArray();
    bool first = true;
    for (const auto& item : v) {
      e.Element(first);
      first = false;
      EncodeValue<Item>(e, item);  // Item names the type for std::vector<bool>
    }
    e.CloseArray(v.empty());
  } else if constexpr (IsTextMap<T>::value) {
    e.OpenObject();
    bool first = true;
    for (const auto& [key, item] : v) {
      e.Key(first, key);
      first = false;
      EncodeValue(e, item);
    }
    e.CloseObject(v.empty());
  } else if constexpr (DescribedRecord<T>) {
    e.OpenObject();
    bool first = true;
    boost::mp11::mp_for_each<Members<T>>([&](auto d) {
      using D = decltype(d);
      e.Key(first, KeyOf<T, D>());
      first = false;
      EncodeValue(e, v.*D::pointer);
    });
    e.CloseObject(boost::mp11::mp_empty<Members<T>>::value);
  } else {
    static_assert(kUnsupported<T>, "this type has no JSON form");
  }
}

}  // namespace detail
}  // namespace varnel::json

#endif  // VARNEL_COMMON_JSON_ENCODER_H_
