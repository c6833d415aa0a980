// Reading records from JSON files and texts, and writing them to files,
// streams and byte buffers, with the error codes callers tell failures by.
//
// Records take part through their BOOST_DESCRIBE_STRUCT description; keys.h
// says how their JSON keys are named, decoder.h how JSON values are bound to
// fields, encoder.h which C++ types have a JSON form. Every failure of the
// reader and the writer is an exception::Exception whose code is one of the
// k... constants below, with the lower-level error (an OsError for file
// system calls, a plain error from the parser, the binder or the encoder) as
// its inner error.
//
// Files are written in the indented layout (three spaces per level, ": "
// after keys, one closing line feed) and replaced atomically: a failed or
// interrupted write leaves the old file in place (file_replace.h).
//
// Nothing here keeps state; every function may be called from any thread.
#ifndef VARNEL_COMMON_JSON_JSON_H_
#define VARNEL_COMMON_JSON_JSON_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/exception/error.h"
#include "common/json/decoder.h"
#include "common/json/encoder.h"
#include "common/json/keys.h"
#include "common/os/os_error.h"

namespace varnel::json {

// Error codes.
inline constexpr char kJSONEmptyFilePath[] = "JSONEmptyFilePath";
inline constexpr char kJSONFileNotFound[] = "JSONFileNotFound";
inline constexpr char kJSONFilePermissionDenied[] = "JSONFilePermissionDenied";
inline constexpr char kJSONInvalidFilePathOrUnableToRead[] = "JSONInvalidFilePathOrUnableToRead";
inline constexpr char kJSONBlankString[] = "JSONBlankString";
inline constexpr char kJSONNotAPointerOrNil[] = "JSONNotAPointerOrNil";
inline constexpr char kJSONInvalidStream[] = "JSONInvalidStream";
inline constexpr char kJSONFailedToDeserialize[] = "JSONFailedToDeserialize";
inline constexpr char kErrJSONFailedToSerialize[] = "ErrJSONFailedToSerialize";
inline constexpr char kErrJSONFileCreateError[] = "ErrJSONFileCreateError";
// Reserved for a failed flush of an intermediate buffer. WriteByteStream
// encodes straight into its result, so it never returns this code.
inline constexpr char kErrFlushData[] = "ErrFlushData";

// What a read fills: a pointer to a record, a list of records or any other
// value of a type decoder.h can bind. A null pointer is a missing target, which
// the read reports as "JSONNotAPointerOrNil". Holds the pointer only; the
// object must outlive the read.
class Target {
 public:
  Target() = default;
  Target(std::nullptr_t) {}  // NOLINT: implicit on purpose
  template <class T>
  Target(T* object)  // NOLINT: implicit on purpose
      : object_(object), bind_(object != nullptr ? &BindTo<T> : nullptr) {
    static_assert(!std::is_const_v<T>, "a read target must be writable");
  }

  // True when no object was given.
  bool empty() const { return object_ == nullptr; }

  // Binds a parsed value to the object (see decoder.h). Returns the first
  // value that did not fit its field, or nullptr. Must not be called when empty().
  Error Bind(const detail::Value& v) const {
    detail::BindState state;
    bind_(v, object_, state);
    return state.first();
  }

 private:
  template <class T>
  static void BindTo(const detail::Value& v, void* object, detail::BindState& state) {
    detail::Bind(v, *static_cast<T*>(object), state);
  }

  void* object_ = nullptr;
  void (*bind_)(const detail::Value&, void*, detail::BindState&) = nullptr;
};

// What a write encodes: a reference to any value of a type encoder.h supports
// (a record, a list, a map, a text, a number, ...). It does not copy the
// value, so it is meant as a parameter type only.
class Value {
 public:
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Value>) Value(const T& value)  // NOLINT: implicit on purpose
      : object_(&value), encode_(&EncodeFrom<T>) {}

  // Appends the value's JSON text in `layout` to `out` and returns nullptr,
  // or returns the encoder's error and leaves `out` as it was.
  Error AppendTo(std::string& out, Encoder::Layout layout) const;

 private:
  template <class T>
  static void EncodeFrom(Encoder& e, const void* object) {
    detail::EncodeValue(e, *static_cast<const T*>(object));
  }

  const void* object_;
  void (*encode_)(Encoder&, const void*);
};

// A destination for encoded text: takes all of `bytes` in one call and
// returns nullptr, or the error that stopped it.
using Writer = std::function<Error(std::string_view bytes)>;

// Encoded text, or no text and the error that prevented it.
struct Bytes {
  std::string bytes;
  Error error;
};

class DeserializerJSON {
 public:
  virtual ~DeserializerJSON() = default;

  // Fills `target` from the JSON file at `path`. Returns nullptr or an
  // Exception: "JSONEmptyFilePath" (path of length 0, no inner error);
  // "JSONFileNotFound", "JSONFilePermissionDenied" or
  // "JSONInvalidFilePathOrUnableToRead" when the file cannot be read (the
  // OsError inside); else the result of Deserialize. The file is read before
  // the target is looked at.
  virtual Error ReadFile(Target target, const std::string& path) const = 0;

  // Fills `target` from `text`. Returns nullptr or an Exception:
  // "JSONBlankString" for a text of length 0 (whatever the target), else the
  // result of Deserialize.
  virtual Error ReadString(Target target, std::string_view text) const = 0;
};

class deserializerJSONImpl final : public DeserializerJSON {
 public:
  Error ReadFile(Target target, const std::string& path) const override;
  Error ReadString(Target target, std::string_view text) const override;
};

class SerializerJSON {
 public:
  virtual ~SerializerJSON() = default;

  // Serialize(writer, value), its result unchanged.
  virtual Error Write(const Writer& writer, Value value) const = 0;

  // The bytes Serialize would hand to a writer (they end with the line
  // feed), or no bytes and the "ErrJSONFailedToSerialize" Exception.
  virtual Bytes WriteByteStream(Value value) const = 0;

  // Replaces the contents of the file at `path` (created when missing) with
  // the bytes of WriteByteStream, atomically (see the top of this file).
  // Returns nullptr or an Exception: "JSONEmptyFilePath" (no inner error);
  // "ErrJSONFileCreateError" when the file cannot be created or opened for
  // writing (a missing folder, no permission, a directory at `path`, a
  // read-only file system); "ErrJSONFailedToSerialize" when encoding or
  // writing fails. The inner error is the OsError or the encoder's error. On
  // every failure the file at `path` is left as it was, except where it must
  // be written in place (a device, or a file in a folder this process may not
  // write; see file_replace.h), where only an encoding failure spares it.
  virtual Error WriteFile(const std::string& path, Value value) const = 0;
};

class serializerJSONImpl final : public SerializerJSON {
 public:
  Error Write(const Writer& writer, Value value) const override;
  Bytes WriteByteStream(Value value) const override;
  Error WriteFile(const std::string& path, Value value) const override;
};

// The common reading step: fills `target` from the first JSON value of
// `input`; text after that value is never examined. Returns nullptr or an
// Exception: "JSONNotAPointerOrNil" for an empty target; "JSONInvalidStream"
// when `input` is empty or white space only, or its first character after
// white space is ']' or '}'; "JSONFailedToDeserialize" for a syntax error or
// a value cut short (nothing is stored then) and for a value of the wrong
// kind or a number that does not fit (the target then holds every field that
// did fit), with the parser's or the binder's error inside.
Error Deserialize(const Target& target, std::string_view input);

// The common writing step: encodes `value` in the indented layout, appends a
// line feed and hands the whole text to `writer` in one call. Returns nullptr
// or an "ErrJSONFailedToSerialize" Exception with the encoder's or the
// writer's error inside; when encoding fails, the writer is not called.
Error Serialize(const Writer& writer, Value value);

// Tells file-system errors apart: {true, "JSONFileNotFound"} for an OsError
// whose cause is a missing file (ENOENT), {true, "JSONFilePermissionDenied"}
// for denied access (EACCES, EPERM), {false, ""} for anything else, including
// nullptr.
std::pair<bool, std::string> GetOsErrorMessage(const Error& err);

// Appends the compact form of `value` to `out` (no blanks between tokens, no
// closing line feed) and returns nullptr, or returns the encoder's error (a
// plain error) and leaves `out` as it was.
Error AppendMarshal(std::string& out, Value value);

// The compact form of `value`; the empty text when it cannot be encoded (a
// NaN or infinite double, a time outside RFC 3339), which AppendMarshal
// explains.
template <class T>
std::string Marshal(const T& value) {
  std::string out;
  AppendMarshal(out, Value(value));
  return out;
}

}  // namespace varnel::json

#endif  // VARNEL_COMMON_JSON_JSON_H_
