#include "common/json/decoder.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_stack.hpp>

#include "common/utf8/utf8.h"

namespace varnel::json::detail {
namespace {

namespace bj = boost::json;

// Builds a boost::json::value from the parser's events, as boost::json::parser
// does, except for numbers that need a double: those are converted from their
// text with std::from_chars, which rounds correctly (Boost.JSON 1.81's own
// conversion can be off by one unit in the last place).
class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = bj::object::max_size();
  static constexpr std::size_t max_array_size = bj::array::max_size();
  static constexpr std::size_t max_key_size = bj::string::max_size();
  static constexpr std::size_t max_string_size = bj::string::max_size();

  ValueBuilder(bj::storage_ptr sp, unsigned char* buffer, std::size_t size)
      : stack(sp, buffer, size) {
    stack.reset(std::move(sp));
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t n, bj::error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t n, bj::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
    number_.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
    number_.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double approx, bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    double d = 0;
    const char* first = number_.data();
    const char* last = first + number_.size();
    const auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too large gives an infinity, which no field accepts; too small a zero.
      const bool overflow = std::isinf(approx) || std::fabs(approx) >= 1;
      d = std::copysign(overflow ? std::numeric_limits<double>::infinity() : 0.0, approx);
    } else if (r.ec != std::errc() || r.ptr != last) {
      d = approx;
    }
    number_.clear();
    stack.push_double(d);
    return true;
  }
  bool on_bool(bool b, bj::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(bj::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  bj::value_stack stack;

 private:
  std::string number_;  // the text of a number split across parser calls
};

// Go's decoder refuses deeper nesting than this; so do we.
constexpr unsigned kMaxDepth = 10000;

// The value of the four hex digits at `at`, or -1.
int HexEscape(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      v = v * 16 + (c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = v * 16 + (c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v = v * 16 + (c - 'A' + 10);
    } else {
      return -1;
    }
  }
  return v;
}

// JSON lets a string hold any \uXXXX escape, a lone UTF-16 surrogate
// included; such a string reads as U+FFFD in its place, while the parser
// refuses it. Returns `text` with every escape of a surrogate that is not
// the first half of a pair followed at once by its second half rewritten as
// \ufffd (same length, so offsets in error messages stay right), or nullopt
// when there is none. Escapes outside strings are rewritten too: a backslash
// there is a syntax error at the same offset either way.
std::optional<std::string> WithoutLoneSurrogates(std::string_view text) {
  std::optional<std::string> out;
  for (std::size_t i = text.find('\\'); i < text.size(); i = text.find('\\', i)) {
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      i += 2;  // a two-character escape
      continue;
    }
    const int unit = HexEscape(text, i + 2);
    if (unit < 0xD800 || unit > 0xDFFF) {
      i += 2;
      continue;
    }
    if (unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const int low = HexEscape(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 12;  // a pair
        continue;
      }
    }
    if (!out) out.emplace(text);
    out->replace(i + 2, 4, "fffd");
    i += 6;
  }
  return out;
}

}  // namespace

boost::json::value ParseFirstValue(std::string_view text, bj::storage_ptr storage, Error& error) {
  bj::parse_options options;
  options.allow_invalid_utf8 = true;
  options.max_depth = kMaxDepth;
  unsigned char temp[1024];
  bj::basic_parser<ValueBuilder> parser(options, storage, temp, sizeof temp);
  const std::optional<std::string> patched = WithoutLoneSurrogates(text);
  if (patched) text = *patched;
  bj::error_code ec;
  // more = false: the text is complete, so a value cut short is an error.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    error = NewError("json: " + ec.message() + " at offset " + std::to_string(used));
    return bj::value(storage);
  }
  return parser.handler().stack.release();
}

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

void AssignText(std::string& out, bj::string_view s) {
  const std::string_view text(s.data(), s.size());
  if (utf8::Valid(text)) {
    out.assign(text);
  } else {
    out.clear();
    utf8::AppendSanitized(out, text);
  }
}

std::string BindState::Path() const {
  std::string p;
  for (const std::string_view key : path_) {
    if (!p.empty()) p.push_back('.');
    p.append(key);
  }
  return p;
}

bool BindState::Mismatch(const boost::json::value& v, std::string_view type) {
  if (first_) return false;
  std::string what;
  switch (v.kind()) {
    case bj::kind::null: what = "null"; break;
    case bj::kind::bool_: what = "bool"; break;
    case bj::kind::string: what = "string"; break;
    case bj::kind::array: what = "array"; break;
    case bj::kind::object: what = "object"; break;
    case bj::kind::double_:
      what = std::isfinite(v.get_double()) ? "number " + bj::serialize(v) : "number out of range";
      break;
    default: what = "number " + bj::serialize(v); break;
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
  if (!path_.empty()) message += "field " + Path() + ": ";
  message.append(what);
  first_ = NewError(std::move(message));
  return false;
}

}  // namespace varnel::json::detail
