// UTF-8 helpers for the session details reader: decoding that treats every
// byte outside a well-formed sequence as one U+FFFD of width one, a fast
// validity scan, and trimming of Unicode white space.
//
// "Well-formed" follows the Unicode table of UTF-8 byte sequences: no overlong
// forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF. A truncated
// or broken sequence yields one U+FFFD per byte, never one for the whole run.
#ifndef VARNEL_SRC_DATAREADER_UTF8_H_
#define VARNEL_SRC_DATAREADER_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::dataReader::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
// U+FFFD encoded, the three bytes a bad byte stands for while matching.
inline constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

struct Decoded {
  char32_t rune;  // kReplacement for a bad byte
  size_t size;    // bytes consumed: 1..4; 1 for a bad byte; 0 only for empty input
};

// Decodes the character at the start of `s`. A byte that starts no
// well-formed sequence decodes as {kReplacement, 1}. Empty input gives
// {kReplacement, 0}.
Decoded Decode(std::string_view s);

// Length of the well-formed sequence at the start of `s` (1..4), or 0 when
// the first byte is a bad byte. `s` must not be empty.
size_t SequenceLength(std::string_view s);

// Offset of the first bad byte of `s`, or s.size() when all of `s` is
// well-formed UTF-8. Runs at memory speed over ASCII.
size_t FirstInvalid(std::string_view s);

// True for the characters with the Unicode White_Space property: tab, line
// feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsSpace(char32_t r);

// `s` without its leading and trailing white space characters (IsSpace).
// Bad bytes are not white space and stop the trimming.
std::string_view TrimSpace(std::string_view s);

}  // namespace varnel::dataReader::utf8

#endif  // VARNEL_SRC_DATAREADER_UTF8_H_
