// The JSON reader: parses the first JSON value of a text and binds it to a
// C++ value (internal to the json library; callers use json.h).
//
// Binding rules, by target type:
//   std::string       a string; invalid UTF-8 bytes become U+FFFD
//   bool              true or false
//   integers          a number without fraction or exponent that fits the width
//   double            any number that fits (1e400 does not)
//   timeutil::Time    a string in RFC 3339 form
//   described record  an object (keys.h); for each member of the object in
//                     document order, the field whose key equals the member's
//                     key, else the first field whose key equals it but for
//                     ASCII letter case (U+212A KELVIN SIGN and U+017F LONG S
//                     fold to K and S); members matching no field are skipped;
//                     fields without a member keep their values
//   std::vector<T>    an array; its elements replace the list's
//   std::optional<T>  as T, engaged on success
//   std::map<std::string, T>  an object; its members are added (or replace
//                     entries of the same key)
// JSON null leaves strings, booleans, numbers, times and records unchanged,
// and empties vectors and maps and resets optionals.
//
// A value of the wrong kind for its target, or a number that does not fit,
// leaves that target unchanged; binding carries on with the rest, and the
// first such problem is reported.
#ifndef VARNEL_COMMON_JSON_DECODER_H_
#define VARNEL_COMMON_JSON_DECODER_H_

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "common/exception/error.h"
#include "common/json/document.h"
#include "common/json/encoder.h"
#include "common/json/keys.h"
#include "common/timeutil/time.h"

namespace varnel::json::detail {

// The key as the case-insensitive match sees it: ASCII letters in upper
// case, U+212A as 'K', U+017F as 'S', every other byte unchanged.
std::string FoldKey(std::string_view key);

// Copies a parsed string into `out`, replacing invalid UTF-8 by U+FFFD.
void AssignText(std::string& out, std::string_view s);

// The state of one binding: the path to the value being bound, for messages,
// and the first problem met.
class BindState {
 public:
  void Enter(std::string_view key) { path_.push_back(key); }
  void Leave() { path_.pop_back(); }

  // Records, unless a problem was recorded already, that `v` could not be
  // bound to a value of type `type` at the current path. Returns false.
  bool Mismatch(const Value& v, std::string_view type);

  // Records a problem with its own explanation. Returns false.
  bool Fail(std::string_view what);

  const Error& first() const { return first_; }

 private:
  std::string Path() const;

  std::vector<std::string_view> path_;
  Error first_;
};

// A field lookup table of a record type: its keys, exact and folded.
template <class T>
struct RecordKeys {
  static constexpr std::size_t kSize = boost::mp11::mp_size<Members<T>>::value;
  std::array<std::string_view, kSize> exact;
  std::array<std::string, kSize> folded;

  static const RecordKeys& Get() {
    static const RecordKeys keys = [] {
      RecordKeys k;
      std::size_t i = 0;
      boost::mp11::mp_for_each<Members<T>>([&](auto d) {
        k.exact[i] = KeyOf<T, decltype(d)>();
        k.folded[i] = FoldKey(k.exact[i]);
        ++i;
      });
      return k;
    }();
    return keys;
  }

  // The index of the field for the document key `key`, or kSize.
  std::size_t Find(std::string_view key) const {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (exact[i] == key) return i;
    }
    if constexpr (kSize > 0) {
      const std::string f = FoldKey(key);
      for (std::size_t i = 0; i < kSize; ++i) {
        if (folded[i] == f) return i;
      }
    }
    return kSize;
  }
};

template <class T>
constexpr std::string_view TypeName() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, double>) return "float64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "int8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "int16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "uint8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "uint16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "uint32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "uint64";
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return "integer";
  else if constexpr (std::is_integral_v<T>) return "unsigned integer";
  else if constexpr (std::is_same_v<T, timeutil::Time>) return "time";
  else if constexpr (IsVector<T>::value || IsOptional<T>::value) return "list";
  else if constexpr (IsTextMap<T>::value) return "map";
  else return "object";
}

// Binds `v` to `out` by the rules at the top of this file. Returns false when
// `v` had the wrong kind for `out` or did not fit it (out is then unchanged
// and the problem recorded in `st`); problems deeper inside a record, list or
// map are recorded but do not make it return false.
template <class T>
bool Bind(const Value& v, T& out, BindState& st) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.is_null()) return true;
    if (!v.is_string()) return st.Mismatch(v, TypeName<T>());
    AssignText(out, v.get_string());
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.is_null()) return true;
    if (!v.is_bool()) return st.Mismatch(v, TypeName<T>());
    out = v.get_bool();
    return true;
  } else if constexpr (std::is_integral_v<T> && !IsCharacter<T>) {
    if (v.is_null()) return true;
    using L = std::numeric_limits<T>;
    if (v.is_int64()) {
      const std::int64_t i = v.get_int64();
      if constexpr (std::is_signed_v<T>) {
        if (i < static_cast<std::int64_t>(L::min()) || i > static_cast<std::int64_t>(L::max())) {
          return st.Mismatch(v, TypeName<T>());
        }
      } else {
        if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(L::max())) {
          return st.Mismatch(v, TypeName<T>());
        }
      }
      out = static_cast<T>(i);
      return true;
    }
    if (v.is_uint64()) {  // only numbers above the int64 range arrive as uint64
      const std::uint64_t u = v.get_uint64();
      if (u > static_cast<std::uint64_t>(L::max())) return st.Mismatch(v, TypeName<T>());
      out = static_cast<T>(u);
      return true;
    }
    return st.Mismatch(v, TypeName<T>());
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.is_null()) return true;
    if (v.is_int64()) {
      out = static_cast<double>(v.get_int64());
    } else if (v.is_uint64()) {
      out = static_cast<double>(v.get_uint64());
    } else if (v.is_double() && std::isfinite(v.get_double())) {
      out = v.get_double();
    } else {
      return st.Mismatch(v, TypeName<T>());
    }
    return true;
  } else if constexpr (std::is_same_v<T, timeutil::Time>) {
    if (v.is_null()) return true;
    if (!v.is_string()) return st.Mismatch(v, TypeName<T>());
    timeutil::ParseResult r = timeutil::ParseRFC3339(v.get_string());
    if (r.error) return st.Fail(r.error->Error());
    out = r.time;
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (out.has_value()) return Bind(v, *out, st);
    typename T::value_type fresh{};
    if (!Bind(v, fresh, st)) return false;
    out = std::move(fresh);
    return true;
  } else if constexpr (IsVector<T>::value) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_array()) return st.Mismatch(v, TypeName<T>());
    const Value::Items items = v.items();
    out.clear();
    out.reserve(items.size());
    for (const Value item : items) {
      typename T::value_type fresh{};
      Bind(item, fresh, st);
      out.push_back(std::move(fresh));
    }
    return true;
  } else if constexpr (IsTextMap<T>::value) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_object()) return st.Mismatch(v, TypeName<T>());
    for (const Value member : v.items()) {
      std::string key;
      AssignText(key, member.key());
      typename T::mapped_type fresh{};
      st.Enter(key);
      Bind(member, fresh, st);
      st.Leave();
      out.insert_or_assign(std::move(key), std::move(fresh));
    }
    return true;
  } else if constexpr (DescribedRecord<T>) {
    if (v.is_null()) return true;
    if (!v.is_object()) return st.Mismatch(v, TypeName<T>());
    using Keys = RecordKeys<T>;
    const Keys& keys = Keys::Get();
    for (const Value member : v.items()) {
      const std::size_t index = keys.Find(member.key());
      if constexpr (Keys::kSize > 0) {
        if (index == Keys::kSize) continue;
        boost::mp11::mp_with_index<Keys::kSize>(index, [&](auto I) {
          using D = boost::mp11::mp_at_c<Members<T>, I>;
          st.Enter(keys.exact[I]);
          Bind(member, out.*D::pointer, st);
          st.Leave();
        });
      }
    }
    return true;
  } else {
    static_assert(kUnsupported<T>, "this type cannot be read from JSON");
  }
}

}  // namespace varnel::json::detail

#endif  // VARNEL_COMMON_JSON_DECODER_H_
