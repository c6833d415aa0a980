#include "common/utf8/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel::utf8 {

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

void Append(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kReplacement;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | (r >> 6)), static_cast<char>(0x80 | (r & 0x3F))};
    out.append(bytes, 2);
  } else if (r < 0x10000) {
    const char bytes[3] = {static_cast<char>(0xE0 | (r >> 12)), static_cast<char>(0x80 | ((r >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (r & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {static_cast<char>(0xF0 | (r >> 18)), static_cast<char>(0x80 | ((r >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((r >> 6) & 0x3F)), static_cast<char>(0x80 | (r & 0x3F))};
    out.append(bytes, 4);
  }
}

std::size_t FirstInvalid(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    while (i + 64 <= n && Ascii64(p + i)) i += 64;
    // Decode one block the slow way, then try the fast path again. A sequence
    // may run past the block's end; `i` then simply starts later.
    const std::size_t stop = std::min(n, i + 64);
    while (i < stop) {
      if (static_cast<unsigned char>(p[i]) < 0x80) {
        ++i;
        continue;
      }
      const std::size_t len = SequenceLength(s.substr(i));
      if (len == 0) return i;
      i += len;
    }
  }
  return n;
}

void AppendSanitized(std::string& out, std::string_view s) {
  for (;;) {
    const std::size_t good = FirstInvalid(s);
    out.append(s.data(), good);
    if (good == s.size()) return;
    out.append(kReplacementBytes);
    s.remove_prefix(good + 1);
  }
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
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  // One forward pass: a bad byte is never part of a well-formed sequence, so
  // forward decoding sees the same characters a backward scan from the end
  // would.
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = Decode(s.substr(i));
    if (!IsSpace(d.rune)) {  // a bad byte decodes as U+FFFD: not white space
      begin = std::min(begin, i);
      end = i + d.size;
    }
    i += d.size;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

bool IsBlank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = Decode(s.substr(i));
    if (!IsSpace(d.rune)) return false;
    i += d.size;
  }
  return true;
}

}  // namespace varnel::utf8
