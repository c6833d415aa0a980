#include "common/format/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/utf8/utf8.h"

namespace varnel::format {
namespace {

// Widths, precisions and '*' arguments above this are refused, so that a
// format read from a file cannot ask for megabytes of padding.
constexpr long long kMaxNumber = 1000000;
// Nesting deeper than this (a pointer cycle, say) is cut short.
constexpr int kMaxDepth = 64;

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char32_t kRuneError = utf8::kReplacement;

bool TooLarge(long long x) { return x > kMaxNumber || x < -kMaxNumber; }

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += utf8::Decode(s.substr(i)).size;
    }
    ++n;
  }
  return n;
}

// The first `runes` characters of s.
std::string_view TruncateRunes(std::string_view s, int runes) {
  std::size_t i = 0;
  for (int n = 0; n < runes && i < s.size(); ++n) i += utf8::Decode(s.substr(i)).size;
  return s.substr(0, i);
}

// Printable in the sense of Go's strconv.IsPrint, closely enough for log
// text: letters, marks, numbers, punctuation, symbols and the ASCII space;
// not controls, format characters, separators other than ' ', surrogates,
// private use or non-characters.
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r <= 0xA0 || r == 0xAD) return false;
  if (r == 0x1680 || r == 0x180E) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF) return false;
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates, private use
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;  // non-characters
  if (r >= 0xF0000) return false;            // private use planes
  return r <= 0x10FFFF;
}

void AppendHexDigits(std::string& out, unsigned long value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(value >> shift) & 0xF]);
}

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (ascii_only) {
    if (r < 0x80 && IsPrint(r)) {
      out.push_back(static_cast<char>(r));
      return;
    }
  } else if (IsPrint(r)) {
    utf8::Append(out, r);
    return;
  }
  switch (r) {
    case '\a': out.append("\\a"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\v': out.append("\\v"); return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out.append("\\x");
    AppendHexDigits(out, r, 2);
    return;
  }
  if (!utf8::ValidRune(r)) r = kRuneError;
  if (r < 0x10000) {
    out.append("\\u");
    AppendHexDigits(out, r, 4);
  } else {
    out.append("\\U");
    AppendHexDigits(out, r, 8);
  }
}

// Go's strconv.Quote / QuoteToASCII.
void AppendQuotedText(std::string& out, std::string_view s, bool ascii_only) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto [r, n] = utf8::Decode(s.substr(i));
    if (n == 1 && r == kRuneError) {
      out.append("\\x");
      AppendHexDigits(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      AppendEscapedRune(out, r, '"', ascii_only);
    }
    i += n;
  }
  out.push_back('"');
}

// Go's strconv.CanBackquote.
bool CanBackquote(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto [r, n] = utf8::Decode(s.substr(i));
    i += n;
    if (n > 1) {
      if (r == 0xFEFF) return false;
      continue;
    }
    if (r == kRuneError) return false;
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

// Reads a decimal number at format[*i]; Go's parsenum, except that the limit
// is exact. A number above it consumes the rest of the format, which then
// reports NOVERB, as Go does on overflow.
bool ParseNumber(std::string_view format, std::size_t* i, int* num) {
  long long n = 0;
  bool found = false;
  std::size_t k = *i;
  for (; k < format.size() && format[k] >= '0' && format[k] <= '9'; ++k) {
    if (TooLarge(n)) {
      *i = format.size();
      *num = 0;
      return false;
    }
    n = n * 10 + (format[k] - '0');
    found = true;
  }
  if (n > kMaxNumber) {
    *i = format.size();
    *num = 0;
    return false;
  }
  *i = k;
  *num = found ? static_cast<int>(n) : 0;
  return found;
}

// The integer of a '*' argument; Go's intFromArg.
bool IntFromArg(std::span<const Arg> args, std::size_t* arg_num, int* num, bool (*as_int)(const Arg&, long long*)) {
  *num = 0;
  if (*arg_num >= args.size()) return false;
  long long n = 0;
  const bool ok = as_int(args[*arg_num], &n);
  ++*arg_num;
  if (!ok || TooLarge(n)) return false;
  *num = static_cast<int>(n);
  return true;
}

}  // namespace

namespace detail {

void AppendIntegerTypeName(std::string& out, std::size_t size, bool is_signed) {
  if (!is_signed) out.push_back('u');
  switch (size) {
    case 1: out.append("int8"); break;
    case 2: out.append("int16"); break;
    case 4: out.append("int"); break;
    case 8: out.append("int64"); break;
    default: out.append("int128"); break;
  }
}

void SortKeyIndex(std::vector<std::size_t>& order, bool (*less)(const void*, std::size_t, std::size_t),
                  const void* keys) {
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(keys, a, b); });
}

}  // namespace detail

void State::ClearFlags() {
  plus_ = minus_ = sharp_ = space_ = zero_ = false;
  has_width_ = has_precision_ = false;
  width_ = precision_ = 0;
}

void State::Print(const Arg& value) {
  if (depth_ >= kMaxDepth) {
    out_.append("...");
    return;
  }
  const Arg* saved = current_;
  const bool erroring = erroring_;
  current_ = &value;
  ++depth_;
  try {
    value.type_->print(*this, value.value_);
  } catch (...) {
    // A FormatValue, String() or Error() that throws: say so in place of
    // the value instead of letting the exception reach the caller.
    erroring_ = erroring;
    out_.append("%!");
    out_.append(verb_text_);
    out_.append("(PANIC)");
  }
  --depth_;
  current_ = saved;
}

void State::PadSince(std::size_t start) {
  if (!has_width_ || width_ == 0) return;
  const std::size_t n = RuneCount(std::string_view(out_).substr(start));
  if (n >= static_cast<std::size_t>(width_)) return;
  const std::size_t pad = static_cast<std::size_t>(width_) - n;
  if (minus_) {
    out_.append(pad, ' ');
  } else {
    out_.insert(start, pad, zero_ ? '0' : ' ');
  }
}

void State::WritePadded(std::string_view text) {
  const std::size_t start = out_.size();
  out_.append(text);
  PadSince(start);
}

void State::BadVerb() {
  if (erroring_) {
    // The value refuses %v as well; stop here rather than loop.
    out_.push_back('?');
    return;
  }
  erroring_ = true;
  out_.append("%!");
  out_.append(verb_text_);
  out_.push_back('(');
  if (current_ == nullptr || current_->type_->is_nil(current_->value_)) {
    out_.append("<nil>");
  } else {
    const char32_t verb = verb_;
    const std::string_view verb_text = verb_text_;
    current_->type_->name(out_);
    out_.push_back('=');
    verb_ = 'v';
    verb_text_ = "v";
    current_->type_->print(*this, current_->value_);
    verb_ = verb;
    verb_text_ = verb_text;
  }
  out_.push_back(')');
  erroring_ = false;
}

void State::WriteAbsent() {
  if (verb_ == 'v') {
    WritePadded("<nil>");
  } else {
    BadVerb();
  }
}

void State::WriteText(std::string_view text) {
  switch (verb_) {
    case 'v':
    case 's': WritePadded(has_precision_ ? TruncateRunes(text, precision_) : text); return;
    case 'q': WriteQuoted(text); return;
    case 'x': WriteHex(text, false); return;
    case 'X': WriteHex(text, true); return;
    default: BadVerb(); return;
  }
}

void State::WriteBytes(std::string_view bytes) { WriteText(bytes); }

bool State::WantsBytesAsText() const { return verb_ == 's' || verb_ == 'q' || verb_ == 'x' || verb_ == 'X'; }

void State::WriteQuoted(std::string_view text) {
  if (has_precision_) text = TruncateRunes(text, precision_);
  const std::size_t start = out_.size();
  if (sharp_ && CanBackquote(text)) {
    out_.push_back('`');
    out_.append(text);
    out_.push_back('`');
  } else {
    AppendQuotedText(out_, text, plus_);
  }
  PadSince(start);
}

// Go's fmtSbx: two hexadecimal digits per byte, "0x" before the whole text
// with '#', bytes separated by spaces with ' ' (each with its own "0x" when
// both are given); the precision limits the number of bytes.
void State::WriteHex(std::string_view bytes, bool upper) {
  const char* digits = upper ? kUpperHex : kLowerHex;
  std::size_t length = bytes.size();
  if (has_precision_ && static_cast<std::size_t>(precision_) < length) length = static_cast<std::size_t>(precision_);
  std::size_t width = 2 * length;
  if (width == 0) {
    if (has_width_) {
      // Only padding, in spaces or zeros like any other padding.
      out_.append(static_cast<std::size_t>(width_), zero_ && !minus_ ? '0' : ' ');
    }
    return;
  }
  if (space_) {
    if (sharp_) width *= 2;
    width += length - 1;
  } else if (sharp_) {
    width += 2;
  }
  const bool pad = has_width_ && static_cast<std::size_t>(width_) > width;
  if (pad && !minus_) out_.append(static_cast<std::size_t>(width_) - width, zero_ ? '0' : ' ');
  if (sharp_) {
    out_.push_back('0');
    out_.push_back(upper ? 'X' : 'x');
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (space_ && i > 0) {
      out_.push_back(' ');
      if (sharp_) {
        out_.push_back('0');
        out_.push_back(upper ? 'X' : 'x');
      }
    }
    const auto c = static_cast<unsigned char>(bytes[i]);
    out_.push_back(digits[c >> 4]);
    out_.push_back(digits[c & 0xF]);
  }
  if (pad && minus_) out_.append(static_cast<std::size_t>(width_) - width, ' ');
}

void State::WriteBool(bool value) {
  if (verb_ == 't' || verb_ == 'v') {
    WritePadded(value ? "true" : "false");
  } else {
    BadVerb();
  }
}

void State::WriteChar(char c) {
  switch (verb_) {
    case 'v':
    case 's':
    case 'c': WritePadded(std::string_view(&c, 1)); return;
    default: WriteInteger(static_cast<unsigned char>(c), false); return;
  }
}

void State::WriteSigned(long long value) {
  const bool negative = value < 0;
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  WriteInteger(magnitude, negative);
}

void State::WriteUnsigned(unsigned long long value) { WriteInteger(value, false); }

// Go's fmtInteger, fmtC, fmtQc and fmtUnicode.
void State::WriteInteger(unsigned long long u, bool negative) {
  int base = 10;
  bool upper = false;
  switch (verb_) {
    case 'v':
    case 'd': break;
    case 'b': base = 2; break;
    case 'o':
    case 'O': base = 8; break;
    case 'x': base = 16; break;
    case 'X':
      base = 16;
      upper = true;
      break;
    case 'c':
    case 'q': {
      const char32_t r = (negative || u > 0x10FFFF) ? kRuneError : static_cast<char32_t>(u);
      const std::size_t start = out_.size();
      if (verb_ == 'c') {
        utf8::Append(out_, r);
      } else if (sharp_ && IsPrint(r)) {
        out_.push_back('\'');
        utf8::Append(out_, r);
        out_.push_back('\'');
      } else {
        out_.push_back('\'');
        AppendEscapedRune(out_, utf8::ValidRune(r) ? r : kRuneError, '\'', plus_);
        out_.push_back('\'');
      }
      PadSince(start);
      return;
    }
    case 'U': {
      const std::size_t start = out_.size();
      const unsigned long long v = negative ? 0ULL - u : u;  // Go shows the bits of a negative value
      char buf[32];
      int n = 0;
      unsigned long long x = v;
      do {
        buf[n++] = kUpperHex[x & 0xF];
        x >>= 4;
      } while (x != 0);
      out_.append("U+");
      for (int k = n; k < 4; ++k) out_.push_back('0');
      while (n > 0) out_.push_back(buf[--n]);
      if (sharp_ && v <= 0x10FFFF && IsPrint(static_cast<char32_t>(v))) {
        out_.append(" '");
        utf8::Append(out_, static_cast<char32_t>(v));
        out_.push_back('\'');
      }
      const bool zero = zero_;
      zero_ = false;
      PadSince(start);
      zero_ = zero;
      return;
    }
    default: BadVerb(); return;
  }

  // Two ways to ask for leading zeros: a precision (%.3d) or the '0' flag
  // with a width (%03d). With both, the precision wins and the padding is
  // made of spaces.
  int prec = 0;
  if (has_precision_) {
    prec = precision_;
    if (prec == 0 && u == 0) {
      // Precision 0 prints no digits for zero, only padding.
      out_.append(static_cast<std::size_t>(width_), ' ');
      return;
    }
  } else if (zero_ && !minus_ && has_width_) {
    prec = width_;
    if (negative || SignPlus() || space_) --prec;
  }

  char digits[64];
  int n = 0;
  const char* table = upper ? kUpperHex : kLowerHex;
  unsigned long long x = u;
  do {
    digits[n++] = table[x % static_cast<unsigned>(base)];
    x /= static_cast<unsigned>(base);
  } while (x != 0);

  const std::size_t start = out_.size();
  if (negative) {
    out_.push_back('-');
  } else if (SignPlus()) {
    out_.push_back('+');
  } else if (space_) {
    out_.push_back(' ');
  }
  const int zeros = prec > n ? prec - n : 0;
  if (AltForm()) {
    if (base == 2) {
      out_.append("0b");
    } else if (base == 16) {
      out_.append(upper ? "0X" : "0x");
    } else if (base == 8 && zeros == 0 && digits[n - 1] != '0') {
      out_.push_back('0');
    }
  }
  if (verb_ == 'O') out_.append("0o");
  out_.append(static_cast<std::size_t>(zeros), '0');
  while (n > 0) out_.push_back(digits[--n]);

  const bool zero = zero_;
  zero_ = false;
  PadSince(start);
  zero_ = zero;
}

// Go's fmtFloat. %v, and %g/%G without a precision, use the shortest digits
// that read back as the same number, laid out in %e form when the exponent is
// below -4 or at least 6 (1e+06, 1e-05), otherwise in %f form (123456, 0.0001).
// NaN and infinities print as NaN, +Inf and -Inf.
void State::WriteFloat(double value, bool is_float32) {
  char fmt = 0;
  int prec = -1;
  switch (verb_) {
    case 'v': fmt = 'g'; break;
    case 'g':
    case 'G':
      fmt = static_cast<char>(verb_);
      prec = has_precision_ ? precision_ : -1;
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
      fmt = static_cast<char>(verb_);
      prec = has_precision_ ? precision_ : 6;
      break;
    default: BadVerb(); return;
  }
  const bool upper = fmt == 'G' || fmt == 'E';
  const char lower_fmt = static_cast<char>(fmt | 0x20);

  // num holds the sign ('+' or '-') followed by the number.
  std::string big;
  char small[512];
  char* num = small;
  std::size_t len = 0;

  if (std::isnan(value)) {
    std::memcpy(small, "+NaN", 4);
    len = 4;
  } else if (std::isinf(value)) {
    std::memcpy(small, value < 0 ? "-Inf" : "+Inf", 4);
    len = 4;
  } else if (prec < 0) {
    // Shortest representation: take the digits and exponent from the
    // scientific form, then lay them out the way Go's %g does.
    char sci[64];
    const auto r = is_float32
                       ? std::to_chars(sci, sci + sizeof sci, static_cast<float>(value), std::chars_format::scientific)
                       : std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
    const bool neg = !s.empty() && s[0] == '-';
    if (neg) s.remove_prefix(1);
    char d[32];
    int nd = 0;
    std::size_t k = 0;
    for (; k < s.size() && s[k] != 'e'; ++k) {
      if (s[k] != '.' && nd < 32) d[nd++] = s[k];
    }
    int exp = 0;
    if (k + 1 < s.size()) std::from_chars(s.data() + k + 1 + (s[k + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    const int dp = exp + 1;  // position of the decimal point in the digits
    small[len++] = neg ? '-' : '+';
    if (exp < -4 || exp >= 6) {
      small[len++] = d[0];
      if (nd > 1) {
        small[len++] = '.';
        for (int i = 1; i < nd; ++i) small[len++] = d[i];
      }
      small[len++] = upper ? 'E' : 'e';
      small[len++] = exp < 0 ? '-' : '+';
      const int e = exp < 0 ? -exp : exp;
      if (e >= 100) small[len++] = static_cast<char>('0' + e / 100);
      small[len++] = static_cast<char>('0' + (e / 10) % 10);
      small[len++] = static_cast<char>('0' + e % 10);
    } else if (dp <= 0) {
      small[len++] = '0';
      small[len++] = '.';
      for (int i = 0; i < -dp; ++i) small[len++] = '0';
      for (int i = 0; i < nd; ++i) small[len++] = d[i];
    } else {
      for (int i = 0; i < nd || i < dp; ++i) {
        if (i == dp) small[len++] = '.';
        small[len++] = i < nd ? d[i] : '0';
      }
    }
  } else {
    const std::chars_format cf = lower_fmt == 'e'   ? std::chars_format::scientific
                                 : lower_fmt == 'f' ? std::chars_format::fixed
                                                    : std::chars_format::general;
    // Fixed notation of 1e308 has 309 digits before the point.
    const std::size_t need = static_cast<std::size_t>(prec) + 330;
    if (need > sizeof small - 1) {
      big.resize(need + 1);
      num = big.data();
    }
    char* first = num + 1;
    char* last = num + (need > sizeof small - 1 ? need + 1 : sizeof small);
    const auto r = is_float32 ? std::to_chars(first, last, static_cast<float>(value), cf, prec)
                              : std::to_chars(first, last, value, cf, prec);
    if (r.ec != std::errc()) {
      num[0] = '+';
      num[1] = '?';
      len = 2;
    } else if (first[0] == '-') {
      len = static_cast<std::size_t>(r.ptr - num);
      std::memmove(num, first, len - 1);  // drop the placeholder sign
      --len;
    } else {
      num[0] = '+';
      len = static_cast<std::size_t>(r.ptr - num);
    }
    if (upper) {
      for (std::size_t i = 0; i < len; ++i) {
        if (num[i] == 'e') num[i] = 'E';
      }
    }
  }

  if (space_ && num[0] == '+' && !SignPlus()) num[0] = ' ';
  std::string_view text(num, len);
  if (text[1] == 'I' || text[1] == 'N') {
    // Infinities and NaN are never padded with zeros; NaN loses its sign
    // unless one was asked for.
    if (text[1] == 'N' && !space_ && !SignPlus()) text.remove_prefix(1);
    const bool zero = zero_;
    zero_ = false;
    WritePadded(text);
    zero_ = zero;
    return;
  }
  if (SignPlus() || text[0] != '+') {
    if (zero_ && !minus_ && has_width_ && static_cast<std::size_t>(width_) > text.size()) {
      // Zero padding goes between the sign and the digits.
      out_.push_back(text[0]);
      out_.append(static_cast<std::size_t>(width_) - text.size(), '0');
      out_.append(text.substr(1));
      return;
    }
    WritePadded(text);
    return;
  }
  WritePadded(text.substr(1));
}

void State::WriteError(const ErrorValue& error) {
  if (verb_ < 0x80) {
    const std::size_t start = out_.size();
    bool rendered = false;
    try {
      rendered = error.Format(out_, static_cast<char>(verb_), plus_);
    } catch (...) {
      out_.resize(start);
      throw;
    }
    if (rendered) return;
    out_.resize(start);  // a hook that declined leaves nothing behind
  }
  switch (verb_) {
    case 'v':
    case 's':
    case 'q':
    case 'x':
    case 'X': {
      WriteText(error.Error());
      return;
    }
    default: BadVerb(); return;
  }
}

void Append(std::string& out, std::string_view format, std::span<const Arg> args) {
  State st(out);
  auto as_int = [](const Arg& a, long long* n) { return a.type_->as_int(a.value_, n); };
  std::size_t arg_num = 0;
  const std::size_t end = format.size();
  std::size_t i = 0;
  while (i < end) {
    const std::size_t last = i;
    const void* pct = std::memchr(format.data() + i, '%', end - i);
    i = pct == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(pct) - format.data());
    if (i > last) out.append(format.substr(last, i - last));
    if (i >= end) break;
    ++i;  // past '%'

    st.ClearFlags();
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') {
        st.sharp_ = true;
      } else if (c == '0') {
        st.zero_ = !st.minus_;  // zeros pad on the left only
      } else if (c == '+') {
        st.plus_ = true;
      } else if (c == '-') {
        st.minus_ = true;
        st.zero_ = false;
      } else if (c == ' ') {
        st.space_ = true;
      } else {
        break;
      }
    }

    // Width: digits, or '*' taking it from the next argument.
    if (i < end && format[i] == '*') {
      ++i;
      int w = 0;
      st.has_width_ = IntFromArg(args, &arg_num, &w, as_int);
      if (!st.has_width_) out.append("%!(BADWIDTH)");
      if (w < 0) {
        w = -w;
        st.minus_ = true;
        st.zero_ = false;
      }
      st.width_ = st.has_width_ ? w : 0;
    } else {
      st.has_width_ = ParseNumber(format, &i, &st.width_);
    }

    // Precision: '.' and digits (none means 0), or ".*".
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (format[i] == '*') {
        ++i;
        int p = 0;
        st.has_precision_ = IntFromArg(args, &arg_num, &p, as_int);
        if (p < 0) {
          p = 0;
          st.has_precision_ = false;
        }
        if (!st.has_precision_) out.append("%!(BADPREC)");
        st.precision_ = st.has_precision_ ? p : 0;
      } else {
        st.has_precision_ = ParseNumber(format, &i, &st.precision_);
        if (!st.has_precision_) {
          st.precision_ = 0;
          st.has_precision_ = true;
        }
      }
    }

    if (i >= end) {
      out.append("%!(NOVERB)");
      break;
    }

    const auto [verb, size] = utf8::Decode(format.substr(i));
    st.verb_ = verb;
    st.verb_text_ = (verb == kRuneError && size == 1) ? utf8::kReplacementBytes : format.substr(i, size);
    i += size;

    if (verb == '%') {
      out.push_back('%');  // takes no argument; width and flags are ignored
      continue;
    }
    if (arg_num >= args.size()) {
      out.append("%!");
      out.append(st.verb_text_);
      out.append("(MISSING)");
      continue;
    }
    const Arg& arg = args[arg_num++];
    if (verb == 'T') {
      std::string name;
      if (arg.type_->is_nil(arg.value_)) {
        name = "<nil>";
      } else {
        arg.type_->name(name);
      }
      st.verb_ = 's';
      st.WriteText(name);
      continue;
    }
    st.Print(arg);
  }

  if (arg_num < args.size()) {
    st.ClearFlags();
    st.verb_ = 'v';
    st.verb_text_ = "v";
    out.append("%!(EXTRA ");
    for (std::size_t k = arg_num; k < args.size(); ++k) {
      if (k > arg_num) out.append(", ");
      const Arg& arg = args[k];
      if (arg.type_->is_nil(arg.value_)) {
        out.append("<nil>");
        continue;
      }
      arg.type_->name(out);
      out.push_back('=');
      st.Print(arg);
    }
    out.push_back(')');
  }
}

std::string Vsprintf(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  Append(out, format, args);
  return out;
}

}  // namespace varnel::format
