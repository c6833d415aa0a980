/*
 * Turns values into JSON text. AppendQuoted scans a string against a byte table built at compile
 * time: it copies each run of plain bytes with one append and breaks the run only for an escape or
 * an invalid UTF-8 byte. The Encoder methods append tokens to the caller's string, and the nesting
 * depth they keep matters only for the line breaks of the indented layout. A NaN or infinite
 * double, or a time outside RFC 3339, writes null in its place so the text stays well formed. Only
 * the first such failure is recorded, so callers check error() once the whole value is written.
 */
#include "common/json/encoder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/utf8/utf8.h"

namespace varnel::json {
namespace {

// What AppendQuoted does with each byte: copy it within a run of plain bytes,
// escape it, or check the UTF-8 sequence it begins.
enum ByteClass : unsigned char { kPlain, kEscape, kMultiByte };

constexpr std::array<unsigned char, 256> MakeByteClasses() {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    // The markup characters < > & are escaped along with controls, the quote and the backslash;
    // DEL (0x7f) is classed plain and copied.
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
      classes[c] = kEscape;
    } else if (c >= 0x80) {
      // Every byte from 0x80 up begins or continues a multibyte sequence, which AppendQuoted
      // checks before copying.
      classes[c] = kMultiByte;
    } else {
      classes[c] = kPlain;
    }
  }
  return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

void AppendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  // The reservation covers the unescaped bytes and the two quotes; escapes may still grow the
  // string.
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the bytes not yet appended
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    const unsigned char cls = kByteClasses[c];
    if (cls == kPlain) {
      ++i;
      continue;
    }
    if (cls == kMultiByte) {
      const std::size_t len = utf8::SequenceLength(s.substr(i));
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
      const bool separator = len == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] & 0xFE) == 0xA8;
      if (len != 0 && !separator) {
        i += len;
        continue;
      }
      // The pending plain run must be flushed first so the replacement lands in order.
      out.append(s.data() + run, i - run);
      if (separator) {
        out.append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
        i += 3;
      } else {
        out.append("\\ufffd");
        ++i;
      }
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    AppendEscape(out, c);
    ++i;
    run = i;
  }
  // The bytes after the last escape are still pending when the loop ends.
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

void Encoder::NewLine() {
  out_.push_back('\n');
  // With three spaces per level, depth 2 gives a line feed and six spaces.
  out_.append(static_cast<std::size_t>(depth_) * 3, ' ');
}

void Encoder::OpenObject() {
  out_.push_back('{');
  ++depth_;
}

void Encoder::Key(bool first, std::string_view key) {
  if (!first) out_.push_back(',');
  if (indented_) NewLine();
  AppendQuoted(out_, key);
  if (indented_) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
}

void Encoder::CloseObject(bool empty) {
  // Depth drops before the line break so the closing bracket lines up with its opening line; an
  // empty container gets no break and stays {}.
  --depth_;
  if (indented_ && !empty) NewLine();
  out_.push_back('}');
}

void Encoder::OpenArray() {
  out_.push_back('[');
  ++depth_;
}

void Encoder::Element(bool first) {
  if (!first) out_.push_back(',');
  if (indented_) NewLine();
}

void Encoder::CloseArray(bool empty) {
  --depth_;
  if (indented_ && !empty) NewLine();
  out_.push_back(']');
}

void Encoder::Bool(bool b) { out_.append(b ? "true" : "false"); }

void Encoder::Int(std::int64_t i) {
  // The longest int64, its minimum, takes 20 characters with the sign, so 24 bytes always suffice.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}

void Encoder::Uint(std::uint64_t u) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
}

void Encoder::Null() { out_.append("null"); }

void Encoder::Double(double d) {
  if (!std::isfinite(d)) {
    if (!error_) {
      error_ = NewError(std::isnan(d) ? "json: unsupported value: NaN"
                                      : (d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf"));
    }
    out_.append("null");
    return;
  }
  // Plain decimals for ordinary magnitudes, exponents for the very small and
  // the very large; always the shortest digits that read back exactly.
  const double a = std::fabs(d);
  // Zero is kept out so it prints "0"; 0.000001 stays fixed, while 1e-7 and 1e21 switch to the
  // exponent form. Without a precision, to_chars gives the shortest digits that read back.
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, d, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t len = static_cast<std::size_t>(r.ptr - buf);
  // "1e-07" reads better as "1e-7".
  if (exponent && len >= 4 && buf[len - 4] == 'e' && buf[len - 3] == '-' && buf[len - 2] == '0') {
    buf[len - 2] = buf[len - 1];
    --len;
  }
  out_.append(buf, len);
}

void Encoder::Time(const timeutil::Time& t) {
  const int year = timeutil::ToCivil(t).year;
  const char* problem = nullptr;
  if (year < 0 || year > 9999) {
    problem = "json: time year outside of range [0,9999]";
  } else if (std::abs(static_cast<std::int64_t>(t.offset)) >= 24 * 3600) {
    problem = "json: time zone offset hour outside of range [0,23]";
  }
  if (problem != nullptr) {
    if (!error_) error_ = NewError(problem);
    out_.append("null");
    return;
  }
  out_.push_back('"');
  timeutil::AppendRFC3339(out_, t);
  out_.push_back('"');
}

}  // namespace varnel::json
