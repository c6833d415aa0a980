// UTF-8 helpers shared by the JSON codec, the formatter, the HTTP texts, the
// configuration paths and the session details reader: decoding, encoding, a
// fast validity scan, replacement of bad bytes, and Unicode white space.
//
// "Well-formed" follows the Unicode table of UTF-8 byte sequences: no overlong
// forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF. A byte that
// does not begin a complete well-formed sequence is one bad byte on its own:
// a truncated or broken sequence yields one U+FFFD per byte, never one for the
// whole run, and the scan goes on with the next byte.
#ifndef VARNEL_COMMON_UTF8_UTF8_H_
#define VARNEL_COMMON_UTF8_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
// U+FFFD encoded, the three bytes a bad byte is replaced by.
inline constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `s` (1 for ASCII, 2..4
// otherwise), or 0 when the first byte is a bad byte. `s` must not be empty.
// Defined here so that the byte loops of the callers can inline it.
inline std::size_t SequenceLength(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned b0 = p[0];
  auto in = [&](std::size_t i, unsigned lo, unsigned hi) { return i < n && p[i] >= lo && p[i] <= hi; };
  if (b0 < 0x80) return 1;
  if (b0 < 0xC2) return 0;  // a continuation byte, or the overlong C0/C1
  if (b0 < 0xE0) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (b0 < 0xF0) {
    // E0 needs A0.. (no overlong form); ED stops at 9F (no surrogates).
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 < 0xF5) {
    // F0 needs 90.. (no overlong form); F4 stops at 8F (nothing past U+10FFFF).
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

struct Decoded {
  char32_t rune;     // kReplacement for a bad byte
  std::size_t size;  // bytes consumed: 1..4; 1 for a bad byte; 0 only for empty input
};

// Decodes the character at the start of `s`. A bad byte decodes as
// {kReplacement, 1}; an encoded U+FFFD as {kReplacement, 3}. Empty input
// gives {kReplacement, 0}.
inline Decoded Decode(std::string_view s) {
  if (s.empty()) return {kReplacement, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  switch (SequenceLength(s)) {
    case 1: return {p[0], 1};
    case 2: return {(char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F), 2};
    case 3: return {(char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3};
    case 4:
      return {
          (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F),
          4};
    default: return {kReplacement, 1};
  }
}

// True when `r` is a Unicode scalar value: not a surrogate, not above
// U+10FFFF.
inline bool ValidRune(char32_t r) { return r < 0xD800 || (r > 0xDFFF && r <= 0x10FFFF); }

// Appends the UTF-8 encoding of `r` to `out`; a value that is not ValidRune
// is written as U+FFFD.
void Append(std::string& out, char32_t r);

// Offset of the first bad byte of `s`, or s.size() when all of `s` is
// well-formed UTF-8. Runs at memory speed over ASCII.
std::size_t FirstInvalid(std::string_view s);

// True when `s` is entirely well-formed UTF-8.
inline bool Valid(std::string_view s) { return FirstInvalid(s) == s.size(); }

// Appends `s` to `out` with every bad byte replaced by U+FFFD.
void AppendSanitized(std::string& out, std::string_view s);

// True for the characters with the Unicode White_Space property: tab, line
// feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsSpace(char32_t r);

// `s` without its leading and trailing white space characters (IsSpace).
// Bad bytes are not white space and stop the trimming.
std::string_view TrimSpace(std::string_view s);

// True when `s` is empty or all white space (IsSpace), that is when nothing
// is left of it once trimmed. Stops at the first other character.
bool IsBlank(std::string_view s);

}  // namespace varnel::utf8

#endif  // VARNEL_COMMON_UTF8_UTF8_H_
