// The rules that pick how each type prints, for format.h only: the type
// traits and dispatch templates behind Arg and Sprintf. Include format.h,
// never this file; it relies on the declarations there.
#ifndef VARNEL_COMMON_FORMAT_FORMAT_INTERNAL_H_
#define VARNEL_COMMON_FORMAT_FORMAT_INTERNAL_H_

#ifndef VARNEL_COMMON_FORMAT_FORMAT_H_
#error "include common/format/format.h instead"
#endif

namespace varnel::format {

namespace detail {

// Only argument-dependent lookup may find a FormatValue for a type.
void FormatValue() = delete;

// The deleted no-argument FormatValue in this namespace hides any other FormatValue from ordinary
// lookup, so only an overload found by argument-dependent lookup in the type's own namespace
// satisfies this concept. PrintValue tests it first, so such an overload overrides every built-in
// rule.
template <class T>
concept HasFormatValue = requires(State& s, const T& v) {
  FormatValue(s, v);
};

// String() may return anything convertible to std::string_view. PrintValue copies the result into
// a std::string before writing it, so a returned temporary stays alive while it is printed.
template <class T>
concept Stringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string_view>;
};

template <class T>
concept IsErrorValue = std::is_base_of_v<ErrorValue, T>;

// Only std::shared_ptr and std::unique_ptr are recognised. The element type is exposed for naming
// and for the ErrorHandle test.
template <class T>
struct IsSmartPointer : std::false_type {};
template <class U>
struct IsSmartPointer<std::shared_ptr<U>> : std::true_type {
  using element = U;
};
template <class U, class D>
struct IsSmartPointer<std::unique_ptr<U, D>> : std::true_type {
  using element = U;
};

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

// A smart pointer to an ErrorValue subclass is named "error" in markers and prints <nil> when it
// is null.
template <class T>
concept ErrorHandle = IsSmartPointer<T>::value && IsErrorValue<typename IsSmartPointer<T>::element>;

template <class T>
concept CharType = std::is_same_v<T, char>;

// Plain char is a character, not a number. signed char and unsigned char are distinct types, so
// int8_t and uint8_t stay integers.
template <class T>
concept IntegerType = std::is_integral_v<T> && !std::is_same_v<T, bool> && !CharType<T>;

template <class T>
concept TextType = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
    (std::is_array_v<T>&& std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);

// Every map is also a range, so PrintValue and AppendTypeName test this concept before RangeType.
// A container with key_type but no mapped_type (a set) fails it and prints as a list.
template <class T>
concept MapType = requires(const T& m) {
  typename T::key_type;
  typename T::mapped_type;
  m.begin();
  m.end();
};

template <class T>
concept RangeType = requires(const T& r) {
  std::begin(r);
  std::end(r);
};

// signed char is excluded, so a list of int8_t prints as numbers, while a list of uint8_t can
// print as a text.
template <class T>
concept ByteType = std::is_same_v<T, char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, std::byte>;

template <class T>
concept Record = boost::describe::has_describe_members<T>::value;

// The C++ name of T as the compiler spells it, without a leading "varnel::".
template <class T>
constexpr std::string_view RawTypeName() {
  // The pretty function name contains the template argument, e.g. "[with T = varnel::conf::Config;
  // ...]" or "[T = varnel::conf::Config]". The name runs to the first ';', else to the last ']'.
  // If "T = " is absent the result is "?".
  std::string_view p = __PRETTY_FUNCTION__;
  const std::size_t start = p.find("T = ");
  if (start == std::string_view::npos) return "?";
  p.remove_prefix(start + 4);
  std::size_t end = p.find(';');
  if (end == std::string_view::npos) end = p.rfind(']');
  if (end == std::string_view::npos) end = p.size();
  p = p.substr(0, end);
  // Only one leading prefix is removed, so names nested inside template arguments keep theirs. The
  // returned view points into the function-name literal, which has static storage.
  if (p.substr(0, 8) == "varnel::") p.remove_prefix(8);
  return p;
}

// Non-template pieces (format.cpp).
void AppendIntegerTypeName(std::string& out, std::size_t size, bool is_signed);
// The comparison and the keys are passed type-erased, so one sorting routine in format.cpp serves
// every unordered map type.
void SortKeyIndex(std::vector<std::size_t>& order, bool (*less)(const void*, std::size_t, std::size_t),
                  const void* keys);

template <class T>
void PrintValue(State& state, const T& value);
template <class T>
void AppendTypeName(std::string& out);

// Each function casts the erased pointer back to const T. kArgType<T> gathers them, so an Arg
// carries only two pointers.
template <class T>
struct TypeOps {
  static void Print(State& state, const void* value) { PrintValue<T>(state, *static_cast<const T*>(value)); }
  static void Name(std::string& out) { AppendTypeName<T>(out); }
  static bool AsInt(const void* value, long long* n) {
    if constexpr (IntegerType<T> && !HasFormatValue<T>) {
      const T v = *static_cast<const T*>(value);
      if constexpr (std::is_signed_v<T>) {
        *n = static_cast<long long>(v);
        return true;
      } else {
        // Unsigned values above INT64_MAX are refused rather than wrapped negative. For example,
        // 2^63 returns false, so a '*' width from it is reported as bad.
        if (static_cast<unsigned long long>(v) > static_cast<unsigned long long>(INT64_MAX)) return false;
        *n = static_cast<long long>(v);
        return true;
      }
    } else {
      (void)value;
      (void)n;
      return false;
    }
  }
  // Only null Error handles, nullptr and null C strings count as bare nil. A null typed pointer is
  // not, so its marker keeps its type, as in *T=<nil>.
  static bool IsNil(const void* value) {
    if constexpr (HasFormatValue<T>) {
      (void)value;
      return false;
    } else if constexpr (ErrorHandle<T>) {
      return *static_cast<const T*>(value) == nullptr;
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
      (void)value;
      return true;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
      return *static_cast<const T*>(value) == nullptr;
    } else {
      (void)value;
      return false;
    }
  }
};

template <class T>
void AppendTypeName(std::string& out) {
  // Types with FormatValue, described records and enums use their C++ name before any structural
  // rule, so a described record that is also a range is still named by its own name.
  if constexpr (HasFormatValue<T> || Record<T> || std::is_enum_v<T>) {
    out.append(RawTypeName<T>());
  } else if constexpr (IsErrorValue<T> || ErrorHandle<T>) {
    out.append("error");
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append("bool");
  } else if constexpr (CharType<T>) {
    out.append("char");
  } else if constexpr (IntegerType<T>) {
    AppendIntegerTypeName(out, sizeof(T), std::is_signed_v<T>);
  } else if constexpr (std::is_floating_point_v<T>) {
    out.append(sizeof(T) == 4 ? "float32" : "float64");
  } else if constexpr (TextType<T>) {
    out.append("string");
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    out.append("nil");
  } else if constexpr (std::is_pointer_v<T>) {
    out.push_back('*');
    if constexpr (std::is_void_v<std::remove_cv_t<std::remove_pointer_t<T>>>) {
      out.append("void");
    } else {
      AppendTypeName<std::remove_cv_t<std::remove_pointer_t<T>>>(out);
    }
  } else if constexpr (IsSmartPointer<T>::value) {
    out.push_back('*');
    AppendTypeName<std::remove_cv_t<typename IsSmartPointer<T>::element>>(out);
  } else if constexpr (IsOptional<T>::value) {
    // An optional is transparent in names: std::optional<int> reads "int".
    AppendTypeName<typename T::value_type>(out);
  } else if constexpr (MapType<T>) {
    out.append("map[");
    AppendTypeName<std::remove_cv_t<typename T::key_type>>(out);
    out.push_back(']');
    AppendTypeName<std::remove_cv_t<typename T::mapped_type>>(out);
  } else if constexpr (RangeType<T>) {
    out.append("[]");
    AppendTypeName<std::remove_cvref_t<decltype(*std::begin(std::declval<const T&>()))>>(out);
  } else {
    out.append(RawTypeName<T>());
  }
}

template <class T>
std::string_view TextOf(const T& value) {
  // A char array ends at its first NUL or at its extent, whichever comes first. A full char[8]
  // without a NUL yields all 8 bytes and never reads past them.
  if constexpr (std::is_array_v<T>) {
    std::size_t n = 0;
    while (n < std::extent_v<T> && value[n] != '\0') ++n;
    return std::string_view(value, n);
  } else {
    return std::string_view(value);
  }
}

template <class R>
void PrintList(State& state, const R& range);
template <class M>
void PrintMap(State& state, const M& map);
template <class T>
void PrintRecord(State& state, const T& record);

template <class T>
void PrintValue(State& state, const T& value) {
  // The order of the branches decides overlaps. bool and char come before IntegerType, because
  // both are integral. Error types come before Stringer. An enum with String() skips the enum
  // branch and reaches Stringer.
  if constexpr (HasFormatValue<T>) {
    FormatValue(state, value);
  } else if constexpr (IsErrorValue<T>) {
    state.WriteError(value);
  } else if constexpr (ErrorHandle<T>) {
    if (value == nullptr) {
      state.WriteAbsent();
    } else {
      state.WriteError(*value);
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    state.WriteBool(value);
  } else if constexpr (CharType<T>) {
    state.WriteChar(value);
  } else if constexpr (std::is_enum_v<T> && !Stringer<T>) {
    // For example, an enum class with underlying type uint8_t holding 2 recurses as uint8_t and
    // goes to WriteUnsigned(2).
    PrintValue(state, static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (IntegerType<T>) {
    if constexpr (std::is_signed_v<T>) {
      state.WriteSigned(static_cast<long long>(value));
    } else {
      state.WriteUnsigned(static_cast<unsigned long long>(value));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    state.WriteFloat(static_cast<double>(value), sizeof(T) == 4);
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    // The null check must come before building a string_view, which cannot be made from a null
    // pointer.
    if (value == nullptr) {
      state.WriteAbsent();
    } else {
      state.WriteText(std::string_view(value));
    }
  } else if constexpr (TextType<T>) {
    state.WriteText(TextOf(value));
  } else if constexpr (Stringer<T>) {
    const std::string text(value.String());
    state.WriteText(text);
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    state.WriteAbsent();
  } else if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
    if (value == nullptr) {
      state.WriteAbsent();
    } else if constexpr (std::is_void_v<Pointee> || std::is_function_v<Pointee>) {
      // Pointers to void and to functions have no pointee to print, so their address prints as an
      // unsigned integer.
      state.WriteUnsigned(reinterpret_cast<std::uintptr_t>(value));
    } else {
      // Nested values go through State::Print, which counts nesting in depth_. That count is what
      // stops a pointer cycle.
      state.Print(MakeArg(*value));
    }
  } else if constexpr (IsSmartPointer<T>::value) {
    if (value == nullptr) {
      state.WriteAbsent();
    } else {
      state.Print(MakeArg(*value));
    }
  } else if constexpr (IsOptional<T>::value) {
    using V = typename T::value_type;
    if (value.has_value()) {
      state.Print(MakeArg(*value));
    } else if constexpr ((MapType<V> || RangeType<V>)&&!TextType<V> && !HasFormatValue<V> && !Stringer<V>) {
      // A list or map that was never given is printed as an empty one.
      const V empty{};
      PrintValue(state, empty);
    } else {
      state.WriteAbsent();
    }
  } else if constexpr (MapType<T>) {
    PrintMap(state, value);
  } else if constexpr (RangeType<T>) {
    PrintList(state, value);
  } else if constexpr (Record<T>) {
    PrintRecord(state, value);
  } else {
    // The condition depends on T, so the assertion fires only when an unprintable type is actually
    // instantiated.
    static_assert(sizeof(T) == 0,
                  "varnel::format cannot print this type: describe it with BOOST_DESCRIBE_STRUCT or "
                  "declare void FormatValue(varnel::format::State&, const T&) in its namespace");
  }
}

template <class R>
void PrintList(State& state, const R& range) {
  using Item = std::remove_cvref_t<decltype(*std::begin(range))>;
  // Only lvalue items over contiguous storage can be viewed as one string_view. A std::deque<char>
  // therefore always prints as a list of characters.
  if constexpr (ByteType<Item> && std::is_lvalue_reference_v<decltype(*std::begin(range))> &&
                std::contiguous_iterator<decltype(std::begin(range))>) {
    if (state.WantsBytesAsText()) {
      const auto first = std::begin(range);
      const auto n = static_cast<std::size_t>(std::distance(first, std::end(range)));
      state.WriteBytes(std::string_view(reinterpret_cast<const char*>(std::to_address(first)), n));
      return;
    }
  }
  // Each item is printed with the list's verb and flags. For example, std::vector<int>{10, 11}
  // with %x gives [a b].
  state.Out().push_back('[');
  bool first = true;
  for (const auto& item : range) {
    if (!first) state.Out().push_back(' ');
    first = false;
    state.Print(MakeArg(item));
  }
  state.Out().push_back(']');
}

template <class M>
void PrintMap(State& state, const M& map) {
  state.Out().append("map[");
  bool first = true;
  auto entry = [&](const auto& key, const auto& mapped) {
    if (!first) state.Out().push_back(' ');
    first = false;
    state.Print(MakeArg(key));
    state.Out().push_back(':');
    state.Print(MakeArg(mapped));
  };
  // Ordered maps are recognised by key_compare and printed in their stored order.
  if constexpr (requires { typename M::key_compare; }) {
    for (const auto& [key, mapped] : map) entry(key, mapped);
  } else {
    // Unordered: print in ascending key order, like an ordered map.
    std::vector<const typename M::value_type*> items;
    items.reserve(map.size());
    for (const auto& item : map) items.push_back(&item);
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    SortKeyIndex(
        order,
        [](const void* keys, std::size_t a, std::size_t b) {
          const auto& list = *static_cast<const std::vector<const typename M::value_type*>*>(keys);
          return list[a]->first < list[b]->first;
        },
        &items);
    for (std::size_t i : order) entry(items[i]->first, items[i]->second);
  }
  state.Out().push_back(']');
}

template <class T>
void PrintRecord(State& state, const T& record) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
  state.Out().push_back('{');
  bool first = true;
  boost::mp11::mp_for_each<Members>([&](auto member) {
    if (!first) state.Out().push_back(' ');
    first = false;
    // Field names appear only for %+v. Other verbs print the bare values.
    if (state.Verb() == U'v' && state.Plus()) {
      state.Out().append(member.name);
      state.Out().push_back(':');
    }
    state.Print(MakeArg(record.*member.pointer));
  });
  state.Out().push_back('}');
}

}  // namespace detail
}  // namespace varnel::format

#endif  // VARNEL_COMMON_FORMAT_FORMAT_INTERNAL_H_
