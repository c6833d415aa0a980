/*
 * Holds the out-of-line helpers of the JSON binder: key folding for case-insensitive field lookup,
 * string assignment checked for UTF-8, and BindState's path text and first-problem recording.
 * Mismatch and Fail keep only the first problem and return false, so Bind can return their result
 * directly.
 */
#include "common/json/decoder.h"

#include <cmath>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "common/utf8/utf8.h"

namespace varnel::json::detail {

// Works byte by byte; among single bytes, only a-z change, so "name" and "NAME" both fold to
// "NAME". compare clamps its count at the end of the key, so a truncated sequence there fails to
// match and its bytes are copied unchanged. The i increments skip the trailing bytes of a matched
// sequence.
std::string FoldKey(std::string_view key) {
  std::string f;
  f.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c >= 'a' && c <= 'z') {
      f.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (key.compare(i, 3, "\xE2\x84\xAA") == 0) {  // KELVIN SIGN
      f.push_back('K');
      i += 2;
    } else if (key.compare(i, 2, "\xC5\xBF") == 0) {  // LATIN SMALL LETTER LONG S
      f.push_back('S');
      i += 1;
    } else {
      f.push_back(c);
    }
  }
  return f;
}

void AssignText(std::string& out, std::string_view text) {
  if (utf8::Valid(text)) {
    out.assign(text);
  } else {
    // AppendSanitized appends, so the old contents must be cleared first.
    out.clear();
    utf8::AppendSanitized(out, text);
  }
}

// Joins the entered keys with dots: {"a", "b"} gives "a.b", and an empty path gives "".
std::string BindState::Path() const {
  std::string p;
  for (const std::string_view key : path_) {
    if (!p.empty()) p.push_back('.');
    p.append(key);
  }
  return p;
}

bool BindState::Mismatch(const Value& v, std::string_view type) {
  if (first_) return false;
  std::string what;
  // Builds a message such as "json: cannot unmarshal string into field a.b of type int32". A
  // non-finite double shows as "number out of range" instead of its text.
  switch (v.kind()) {
    case Value::Kind::kNull: what = "null"; break;
    case Value::Kind::kBool: what = "bool"; break;
    case Value::Kind::kString: what = "string"; break;
    case Value::Kind::kArray: what = "array"; break;
    case Value::Kind::kObject: what = "object"; break;
    case Value::Kind::kDouble:
      what = std::isfinite(v.get_double()) ? "number " + boost::json::serialize(boost::json::value(v.get_double()))
                                           : "number out of range";
      break;
    case Value::Kind::kInt64: what = "number " + std::to_string(v.get_int64()); break;
    case Value::Kind::kUint64: what = "number " + std::to_string(v.get_uint64()); break;
  }
  std::string message = "json: cannot unmarshal " + what;
  if (path_.empty()) {
    message += " into value";
  } else {
    message += " into field " + Path();
  }
  message.append(" of type ").append(type);
  first_ = NewError(std::move(message));
  return false;
}

bool BindState::Fail(std::string_view what) {
  if (first_) return false;
  std::string message = "json: ";
  // Inside a record or map the message reads "json: field a.b: " followed by the explanation.
  if (!path_.empty()) message += "field " + Path() + ": ";
  message.append(what);
  first_ = NewError(std::move(message));
  return false;
}

}  // namespace varnel::json::detail
