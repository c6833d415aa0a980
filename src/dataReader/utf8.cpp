#include "src/dataReader/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel::dataReader::utf8 {

namespace {

// True when none of the 64 bytes at `p` has its high bit set.
inline bool Ascii64(const char* p) {
#if defined(__SSE2__)
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0;
#else
  uint64_t acc = 0;
  for (int k = 0; k < 8; ++k) {
    uint64_t w;
    std::memcpy(&w, p + 8 * k, sizeof w);
    acc |= w;
  }
  return (acc & 0x8080808080808080ull) == 0;
#endif
}

}  // namespace

size_t SequenceLength(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const unsigned b0 = p[0];
  auto in = [&](size_t i, unsigned lo, unsigned hi) { return i < n && p[i] >= lo && p[i] <= hi; };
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

Decoded Decode(std::string_view s) {
  if (s.empty()) return {kReplacement, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  switch (SequenceLength(s)) {
    case 1:
      return {p[0], 1};
    case 2:
      return {(char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F), 2};
    case 3:
      return {(char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3};
    case 4:
      return {(char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                  (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F),
              4};
    default:
      return {kReplacement, 1};
  }
}

size_t FirstInvalid(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    while (i + 64 <= n && Ascii64(p + i)) i += 64;
    // Decode one block the slow way, then try the fast path again. A sequence
    // may run past the block's end; `i` then simply starts later.
    const size_t stop = std::min(n, i + 64);
    while (i < stop) {
      if (static_cast<unsigned char>(p[i]) < 0x80) {
        ++i;
        continue;
      }
      const size_t len = SequenceLength(s.substr(i));
      if (len == 0) return i;
      i += len;
    }
  }
  return n;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  // One forward pass: a bad byte is never part of a well-formed sequence, so
  // forward decoding sees the same characters a backward scan from the end
  // would.
  size_t begin = s.size();
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const Decoded d = Decode(s.substr(i));
    if (!IsSpace(d.rune)) {  // a bad byte decodes as U+FFFD: not white space
      begin = std::min(begin, i);
      end = i + d.size;
    }
    i += d.size;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

}  // namespace varnel::dataReader::utf8
