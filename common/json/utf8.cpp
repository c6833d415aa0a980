/*
 * Checks and repairs UTF-8 one byte at a time. SequenceLength judges a single multi-byte sequence
 * at the start of a view. Valid and AppendSanitized both walk the text with it, stepping over
 * ASCII bytes one by one and over each accepted sequence whole.
 */
#include "common/json/utf8.h"

namespace varnel::json::utf8 {

std::size_t SequenceLength(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned char c = p[0];
  // The test i < n makes a sequence cut short by the end of the text count as invalid.
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  // Lead bytes C0 and C1 never start a valid sequence, because they could only spell overlong
  // forms.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // E0 excludes overlong forms, ED excludes the UTF-16 surrogates.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // F0 excludes overlong forms, F4 stops at U+10FFFF.
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

bool Valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = SequenceLength(s.substr(i));
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void AppendSanitized(std::string& out, std::string_view s) {
  std::size_t run = 0;  // start of the pending run of good bytes
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = SequenceLength(s.substr(i));
    if (len != 0) {
      i += len;
      continue;
    }
    // Flushes the good bytes before the bad one, then adds one replacement. For example, "a\xFFb"
    // gives "a", U+FFFD, "b", with run moving to 2.
    out.append(s.data() + run, i - run);
    out.append("\xEF\xBF\xBD");
    ++i;
    run = i;
  }
  // Flushes the last run; empty input appends nothing.
  out.append(s.data() + run, s.size() - run);
}

}  // namespace varnel::json::utf8
