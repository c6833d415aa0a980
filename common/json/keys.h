// How a record's fields are named in JSON.
//
// A record takes part in JSON reading and writing through its
// BOOST_DESCRIBE_STRUCT description: each public member (inherited ones
// first) is one JSON member, written in declaration order, under a key that
// is the member's own name.
//
// A record whose keys differ from its member names declares, in its own
// namespace and next to its description (so that argument-dependent lookup
// finds it),
//
//     std::string_view JsonKey(const Record*, std::string_view member);
//
// which returns the JSON key of the member named `member`. The pointer only
// selects the record type and is always null. RenameKey keeps such a function
// to one line per renamed member:
//
//     struct RelvoProfileFingerPrints { std::string VariableID; std::string Value; };
//     BOOST_DESCRIBE_STRUCT(RelvoProfileFingerPrints, (), (VariableID, Value))
//     constexpr std::string_view JsonKey(const RelvoProfileFingerPrints*, std::string_view m) {
//       return varnel::json::RenameKey(m, {{"VariableID", "variableID"}, {"Value", "value"}});
//     }
//
// The keys are used as they are for writing and for the exact match when
// reading; the case-insensitive fallback of reading folds ASCII letters only
// (see decoder.h), so keys should be ASCII.
#ifndef VARNEL_COMMON_JSON_KEYS_H_
#define VARNEL_COMMON_JSON_KEYS_H_

#include <concepts>
#include <initializer_list>
#include <string_view>

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>

namespace varnel::json {

// One renamed member: the member's C++ name and its JSON key.
struct KeyRename {
  std::string_view member;
  std::string_view key;
};

// The key `renames` gives `member`, or `member` itself when it is not listed.
constexpr std::string_view RenameKey(std::string_view member, std::initializer_list<KeyRename> renames) {
  for (const KeyRename& r : renames) {
    if (r.member == member) return r.key;
  }
  return member;
}

namespace detail {

template <class T>
concept DescribedRecord = boost::describe::has_describe_members<T>::value;

template <class T>
concept HasJsonKey = requires(std::string_view member) {
  { JsonKey(static_cast<const T*>(nullptr), member) } -> std::convertible_to<std::string_view>;
};

// The described public members of T, inherited ones first.
template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

// The JSON key of the member described by D of record T.
template <class T, class D>
std::string_view KeyOf() {
  if constexpr (HasJsonKey<T>) {
    return JsonKey(static_cast<const T*>(nullptr), std::string_view(D::name));
  } else {
    return D::name;
  }
}

}  // namespace detail
}  // namespace varnel::json

#endif  // VARNEL_COMMON_JSON_KEYS_H_
