// The records of structured log entries (Event, Error, Host, Service,
// Resource, LogContent), the small JSON object encoder their
// MarshalLogObject members write into, and the plain JSON form of a
// LogContent.
//
// Two JSON shapes exist. A structured record (MarshalLogObject) leaves out
// empty members, writes "<", ">" and "&" unescaped, and uses the keys "ID",
// "ClientId", ... . The plain form (PlainJSON) is the standard encoding of
// the records: "<", ">" and "&" escaped, keys "Id", "ClientID", ..., the
// event's Data as one object.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_RECORDS_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_RECORDS_H_

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>

#include "common/contextutil/context.h"
#include "common/format/format.h"
#include "common/json/json.h"
#include "common/timeutil/time.h"

namespace varnel::logger {

class ObjectEncoder;

// A value that writes its own members as a JSON object.
class ObjectMarshaler {
 public:
  virtual ~ObjectMarshaler() = default;
  virtual void MarshalLogObject(ObjectEncoder& enc) const = 0;
};

// Prints the object's members as compact JSON (for %v and %+v).
void FormatValue(format::State& state, const ObjectMarshaler& object);

namespace detail {

// Types with a standard JSON encoding (see common/json/encoder.h).
template <class T>
struct jsonEncodable
    : std::bool_constant<
          std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
          std::is_same_v<T, double> || std::is_same_v<T, timeutil::Time> ||
          (std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
           !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>) ||
          boost::describe::has_describe_members<T>::value> {};
template <class T>
struct jsonEncodable<std::optional<T>> : jsonEncodable<T> {};
template <class T, class A>
struct jsonEncodable<std::vector<T, A>> : jsonEncodable<T> {};
template <class V, class C, class A>
struct jsonEncodable<std::map<std::string, V, C, A>> : jsonEncodable<V> {};

// A pointer or shared pointer to an ObjectMarshaler.
template <class T>
concept marshalerHandle = requires(const T& p) {
  { *p } -> std::convertible_to<const ObjectMarshaler&>;
  { p == nullptr } -> std::convertible_to<bool>;
};

// What a Data value can hold.
template <class T>
concept dataValueType = std::is_base_of_v<ObjectMarshaler, T> || marshalerHandle<T> || jsonEncodable<T>::value;

}  // namespace detail

// One value of an event's Data map: an ObjectMarshaler (held by value or by
// pointer), or a value with a standard JSON encoding (texts, bool, integers,
// double, timeutil::Time, optionals, vectors, maps with text keys, described
// records). Other types do not compile.
class DataValue {
 public:
  DataValue() : DataValue(std::optional<int>()) {}  // JSON null

  template <class T>
  requires(detail::dataValueType<std::decay_t<T>>)
      DataValue(T value)  // NOLINT(google-explicit-constructor): any value, as a map entry
      : holder_(std::make_shared<holder<std::decay_t<T>>>(std::move(value))) {}

  DataValue(const char* text) : DataValue(std::string(text)) {}        // NOLINT
  DataValue(float number) : DataValue(static_cast<double>(number)) {}  // NOLINT

  // The value's members as an object, or nullptr when it is not an
  // ObjectMarshaler (or a null pointer to one).
  const ObjectMarshaler* Object() const { return holder_->object(); }

  // Appends the value's standard JSON encoding (compact; "<", ">", "&"
  // escaped when `htmlSafe`). Returns false, appending nothing, when the
  // value has none (a NaN or infinite number, a time outside RFC 3339, an
  // object value).
  bool AppendJSON(std::string& out, bool htmlSafe) const;

  friend void FormatValue(format::State& state, const DataValue& value) { value.holder_->print(state); }

 private:
  struct holderBase {
    virtual ~holderBase() = default;
    virtual const ObjectMarshaler* object() const = 0;
    virtual bool encode(std::string& out) const = 0;  // false: no plain encoding
    virtual void print(format::State& state) const = 0;
  };
  template <class T>
  struct holder final : holderBase {
    explicit holder(T v) : value(std::move(v)) {}
    const ObjectMarshaler* object() const override {
      if constexpr (std::is_base_of_v<ObjectMarshaler, T>) {
        return &value;
      } else if constexpr (detail::marshalerHandle<T>) {
        return value == nullptr ? nullptr : &*value;
      } else {
        return nullptr;
      }
    }
    bool encode(std::string& out) const override {
      if constexpr (detail::jsonEncodable<T>::value) {
        return json::AppendMarshal(out, json::Value(value)) == nullptr;
      } else if constexpr (detail::marshalerHandle<T>) {
        if (value != nullptr) return false;
        out.append("null");  // a null object pointer is null
        return true;
      } else {
        return false;
      }
    }
    void print(format::State& state) const override { state.Print(format::MakeArg(value)); }
    T value;
  };
  std::shared_ptr<const holderBase> holder_;
};

// Builds one JSON object, member by member, into a text. Made by the
// structured logger and PlainJSON; MarshalLogObject members receive it.
class ObjectEncoder {
 public:
  enum class Mode {
    kRecord,  // structured record: no escaping of < > &, any year
    kPlain,   // standard encoding: < > & escaped; times must fit RFC 3339
  };

  // Appends members to `out`, which already holds the opening "{".
  ObjectEncoder(std::string& out, Mode mode) : out_(out), mode_(mode) {}

  void AddString(std::string_view key, std::string_view value);
  void AddInt(std::string_view key, int64_t value);
  // RFC 3339 with up to nine fraction digits, "Z" for UTC.
  void AddTime(std::string_view key, const timeutil::Time& value);
  // A nested object written by `object.MarshalLogObject`.
  template <class M>
  void AddObject(std::string_view key, const M& object) {
    addKey(key);
    out_.push_back('{');
    ObjectEncoder inner(out_, mode_);
    object.MarshalLogObject(inner);
    out_.push_back('}');
    if (inner.failed_) failed_ = true;
  }
  // A Data entry: an object for an ObjectMarshaler, else the value's JSON.
  // A value without JSON form is left out (a record) or fails the whole
  // object (plain form).
  void AddData(std::string_view key, const DataValue& value);

  Mode mode() const { return mode_; }
  // True when a plain-form value could not be encoded; the text is unusable.
  bool failed() const { return failed_; }

 private:
  void addKey(std::string_view key);
  void addQuoted(std::string_view text);

  std::string& out_;
  Mode mode_;
  bool first_ = true;
  bool failed_ = false;
};

// The logger's error record (not an error value).
struct Error {
  std::string ID;
  std::string Message;
  std::string Type;
  std::string StackTrace;
  // "ID", "Message", "Type", "StackTrace", each only when not empty.
  void MarshalLogObject(ObjectEncoder& enc) const;
};
BOOST_DESCRIBE_STRUCT(Error, (), (ID, Message, Type, StackTrace))

struct Host {
  std::string Name;
  // "HostName", only when not empty.
  void MarshalLogObject(ObjectEncoder& enc) const;
};
BOOST_DESCRIBE_STRUCT(Host, (), (Name))

struct Service {
  std::string Name;
  std::string Version;
  std::string Owner;
  std::string BuildNumber;
  std::string CommitSHA;
  std::string BuildVersion;
  std::string Environment;
  // "Name", "Version", "Owner", "BuildNumber", "CommitId", "BuildVersion",
  // "Environment", each only when not empty.
  void MarshalLogObject(ObjectEncoder& enc) const;
};
BOOST_DESCRIBE_STRUCT(Service, (), (Name, Version, Owner, BuildNumber, CommitSHA, BuildVersion, Environment))

using Resource = contextutil::Resource;

// One event as a caller logs it with LogEvent.
struct Event {
  timeutil::Time Date;
  std::string Source;
  std::string LogLevel;  // a level name; written as "Type"
  std::string Message;
  std::string ID;
  std::string Description;
  int32_t Duration = 0;
  std::optional<logger::Error> Error;
  std::map<std::string, DataValue> Data;
  std::shared_ptr<const ObjectMarshaler> Audit;

  // "Date" always; "Source", "Type", "Message", "Id", "Description" when not
  // empty; "Duration" when not zero; "Error" when present; one member per
  // Data entry; "Audit" when present.
  void MarshalLogObject(ObjectEncoder& enc) const;
};
BOOST_DESCRIBE_STRUCT(Event, (), (Date, Source, LogLevel, Message, ID, Description, Duration, Error, Data, Audit))

struct LogContent {
  logger::Event Event;
  logger::Resource Resource;
  // "Event" then "Resource", always.
  void MarshalLogObject(ObjectEncoder& enc) const;
};
BOOST_DESCRIBE_STRUCT(LogContent, (), (Event, Resource))

// The plain JSON form of `content` (compact, "<", ">", "&" escaped, no
// closing line feed), or nullopt when a value in it has no JSON form.
std::optional<std::string> PlainJSON(const LogContent& content);

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_RECORDS_H_
