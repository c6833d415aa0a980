#include "common/json/document.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include <boost/json/basic_parser_impl.hpp>

namespace varnel::json::detail {

namespace bj = boost::json;

Value::Kind Value::kind() const { return doc_->nodes_[index_].kind; }
bool Value::get_bool() const { return doc_->nodes_[index_].boolean; }
std::int64_t Value::get_int64() const { return doc_->nodes_[index_].number.i; }
std::uint64_t Value::get_uint64() const { return doc_->nodes_[index_].number.u; }
double Value::get_double() const { return doc_->nodes_[index_].number.d; }
std::string_view Value::get_string() const { return doc_->View(doc_->nodes_[index_].text); }
std::string_view Value::key() const { return doc_->View(doc_->nodes_[index_].key); }
Value::Items Value::items() const {
  const Document::Node& n = doc_->nodes_[index_];
  return Items(doc_, n.first, n.count);
}

Value Document::Root() const {
  if (nodes_.empty()) {
    static const Document empty = [] {
      Document d;
      d.nodes_.emplace_back();
      return d;
    }();
    return Value(&empty, 0);
  }
  return Value(this, root_);
}

// Builds a Document from the parser's events. Values wait on a stack until
// their container ends; then they move, contiguous, into the document. It
// also follows where in the grammar the parser is, to say what was expected
// when the text breaks off.
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  // The last event, for the error message.
  enum class Last { kNothing, kOpen, kKey, kValue };

  explicit Builder(Document& doc) : doc_(doc) {}

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) {
    doc_.nodes_.push_back(pending_.back());
    doc_.root_ = doc_.nodes_.size() - 1;
    return true;
  }
  bool on_object_begin(bj::error_code&) { return Open(true); }
  bool on_object_end(std::size_t, bj::error_code&) { return Close(Value::Kind::kObject); }
  bool on_array_begin(bj::error_code&) { return Open(false); }
  bool on_array_end(std::size_t, bj::error_code&) { return Close(Value::Kind::kArray); }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    Append(s);
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    Append(s);
    key_ = Finish();
    last_ = Last::kKey;
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    Append(s);
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    Append(s);
    Document::Node n;
    n.kind = Value::Kind::kString;
    n.text = Finish();
    return Push(n);
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
    number_.clear();
    Document::Node n;
    n.kind = Value::Kind::kInt64;
    n.number.i = i;
    return Push(n);
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
    number_.clear();
    Document::Node n;
    n.kind = Value::Kind::kUint64;
    n.number.u = u;
    return Push(n);
  }
  // Numbers that need a double are converted from their text with
  // std::from_chars, which rounds correctly (Boost.JSON 1.81's own conversion
  // can be off by one unit in the last place).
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
    Document::Node n;
    n.kind = Value::Kind::kDouble;
    n.number.d = d;
    return Push(n);
  }
  bool on_bool(bool b, bj::error_code&) {
    Document::Node n;
    n.kind = Value::Kind::kBool;
    n.boolean = b;
    return Push(n);
  }
  bool on_null(bj::error_code&) { return Push(Document::Node{}); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  // Where the parser stood: inside an object (true), an array (false) or at
  // the top (no value), and the last event there.
  std::optional<bool> InObject() const {
    if (open_.empty()) return std::nullopt;
    return open_.back().object;
  }
  Last last() const { return last_; }

 private:
  struct OpenContainer {
    bool object;
    std::size_t firstPending;
    Document::Text key;  // the container's own key, when it is a member
  };

  void Append(bj::string_view s) { doc_.chars_.append(s.data(), s.size()); }
  Document::Text Finish() {
    Document::Text t{textStart_, doc_.chars_.size() - textStart_};
    textStart_ = doc_.chars_.size();
    return t;
  }
  // A member takes the key read last; an element has none.
  Document::Text TakeKey() {
    if (open_.empty() || !open_.back().object) return {};
    return key_;
  }
  bool Push(Document::Node n) {
    n.key = TakeKey();
    pending_.push_back(n);
    last_ = Last::kValue;
    return true;
  }
  bool Open(bool object) {
    open_.push_back({object, pending_.size(), TakeKey()});
    last_ = Last::kOpen;
    return true;
  }
  bool Close(Value::Kind kind) {
    const OpenContainer c = open_.back();
    open_.pop_back();
    Document::Node n;
    n.kind = kind;
    n.first = doc_.nodes_.size();
    n.count = pending_.size() - c.firstPending;
    doc_.nodes_.insert(doc_.nodes_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(c.firstPending),
                       pending_.end());
    pending_.resize(c.firstPending);
    n.key = c.key;
    pending_.push_back(n);
    last_ = Last::kValue;
    return true;
  }

  Document& doc_;
  std::vector<Document::Node> pending_;
  std::vector<OpenContainer> open_;
  std::size_t textStart_ = 0;
  Document::Text key_;
  Last last_ = Last::kNothing;
  std::string number_;  // the text of a number split across parser calls
};

namespace {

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

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool InNumber(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `t` is a whole JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool CompleteNumber(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// Where the run of characters `in` that ends at `at` begins.
std::size_t TokenStart(std::string_view text, std::size_t at, bool (*in)(char)) {
  while (at > 0 && in(text[at - 1])) --at;
  return at;
}

// The last character before `at` that is not white space, or '\0'.
char Before(std::string_view text, std::size_t at) {
  while (at > 0 && IsJSONSpace(text[at - 1])) --at;
  return at > 0 ? text[at - 1] : '\0';
}

// Whether `at` lies inside a string. The text before `at` was accepted by the
// parser, so its quotes pair up as JSON says.
bool InsideString(std::string_view text, std::size_t at) {
  bool inside = false;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (!inside) {
      inside = text[i] == '"';
    } else if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      inside = false;
    }
  }
  return inside;
}

// What the grammar allowed where the parser stopped.
std::string Expected(const Builder& b, char previous) {
  const std::optional<bool> object = b.InObject();
  const Builder::Last last = b.last();
  if (!object) return "expected a value";
  if (*object) {
    switch (last) {
      case Builder::Last::kOpen: return "expected a string key or '}'";
      case Builder::Last::kKey: return previous == ':' ? "expected a value" : "expected ':'";
      default: return previous == ',' ? "expected a string key" : "expected ',' or '}'";
    }
  }
  if (last == Builder::Last::kOpen) return "expected a value or ']'";
  return previous == ',' ? "expected a value" : "expected ',' or ']'";
}

// Whether the grammar wanted a value where the parser stopped.
bool WantedAValue(const Builder& b, char previous) {
  const std::optional<bool> object = b.InObject();
  if (!object) return true;
  if (*object) return b.last() == Builder::Last::kKey && previous == ':';
  return b.last() == Builder::Last::kOpen || previous == ',';
}

// "json: <what> at line L, column C: <detail>" for the fault at byte `at`.
std::string Describe(std::string_view text, std::size_t at, const bj::error_code& ec, const Builder& b) {
  at = std::min(at, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  std::size_t column = 1;  // characters, not bytes: UTF-8 continuation bytes do not count
  for (std::size_t i = lineStart; i < at; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  std::size_t p = at;
  while (p > 0 && IsJSONSpace(text[p - 1])) --p;
  const char previous = Before(text, at);
  const bool atEnd = at == text.size();

  std::string what = atEnd ? "unexpected end of input" : "syntax error";
  std::string detail;
  if (ec == bj::error::too_deep) {
    what = "nesting too deep";
    detail = "more than " + std::to_string(kMaxDepth) + " levels";
  } else if (InsideString(text, at)) {
    if (atEnd) {
      detail = "expected '\"' to end the string";
    } else if (ec == bj::error::expected_hex_digit) {
      detail = "expected a hexadecimal digit";
    } else if (ec == bj::error::expected_utf16_escape || ec == bj::error::illegal_leading_surrogate ||
               ec == bj::error::illegal_trailing_surrogate) {
      detail = "invalid UTF-16 escape";
    } else if (at > 0 && text[at - 1] == '\\') {
      detail = "invalid escape character";
    } else {
      detail = "control character in string";
    }
  } else if (const std::size_t start = TokenStart(text, at, InNumber);
             at == p && start < at && !CompleteNumber(text.substr(start, at - start)) &&
             WantedAValue(b, Before(text, start))) {
    detail = "invalid number";  // "1.", "-", "1e"
  } else if (const char ahead = atEnd ? '\0' : text[at];
             (IsLetter(ahead) || (atEnd && IsLetter(previous))) &&
             WantedAValue(b, Before(text, TokenStart(text, at, IsLetter)))) {
    detail = "invalid literal";  // "nul", "tru" cut short
  } else if (ec == bj::error::exponent_overflow) {
    detail = "number out of range";
  } else {
    detail = Expected(b, previous);
  }
  return "json: " + what + " at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + detail;
}

}  // namespace

Error ParseFirstValue(std::string_view text, Document& doc) {
  doc = Document();
  bj::parse_options options;
  options.allow_invalid_utf8 = true;
  options.max_depth = kMaxDepth;
  bj::basic_parser<Builder> parser(options, doc);
  const std::optional<std::string> patched = WithoutLoneSurrogates(text);
  if (patched) text = *patched;
  bj::error_code ec;
  // more = false: the text is complete, so a value cut short is an error.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    Error err = NewError(Describe(text, used, ec, parser.handler()));
    doc = Document();
    return err;
  }
  return nullptr;
}

}  // namespace varnel::json::detail
