#include "src/dataReader/session_match.h"

#include <re2/re2.h>

#include <array>
#include <cstring>
#include <new>

#include "common/utf8/utf8.h"

namespace varnel::dataReader {

namespace {

// Longest literal prefix looked for; longer prefixes add little.
constexpr int kMaxPrefix = 32;

re2::StringPiece Piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// How common a byte is in typical text files (higher: more common). Only the
// order matters: the rarest byte of the prefix is searched for first, as
// grep does, so that memchr skips the most text between candidates.
constexpr std::array<unsigned char, 256> kByteRank = [] {
  std::array<unsigned char, 256> rank{};
  for (int b = 0; b < 256; ++b) rank[b] = b < 0x20 ? 20 : b < 0x80 ? 60 : 40;
  const char* letters = "etaoinsrhldcumfpgwybvkxjqz";  // most to least common
  for (int i = 0; letters[i] != 0; ++i) {
    rank[static_cast<unsigned char>(letters[i])] = static_cast<unsigned char>(250 - 4 * i);
    rank[static_cast<unsigned char>(letters[i] - 'a' + 'A')] = static_cast<unsigned char>(150 - 2 * i);
  }
  for (int d = '0'; d <= '9'; ++d) rank[d] = 160;
  rank[' '] = 255;
  rank['\n'] = 180;
  for (unsigned char c : std::string_view(".,-_/:\"'()[]")) rank[c] = 120;
  return rank;
}();

size_t RarestByte(std::string_view s) {
  size_t best = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (kByteRank[static_cast<unsigned char>(s[i])] < kByteRank[static_cast<unsigned char>(s[best])]) best = i;
  }
  return best;
}

// First occurrence of `needle` in `hay`, or npos. Looks for needle[rare]
// with memchr and compares the whole needle only around its hits.
size_t FindLiteral(std::string_view hay, std::string_view needle, size_t rare) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  const char* base = hay.data();
  const size_t last = hay.size() - needle.size() + rare;  // last place needle[rare] may stand
  for (size_t pos = rare; pos <= last;) {
    const void* hit = std::memchr(base + pos, needle[rare], last - pos + 1);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if (std::memcmp(base + at - rare, needle.data(), needle.size()) == 0) return at - rare;
    pos = at + 1;
  }
  return std::string_view::npos;
}

// A literal that every match of `re` starts with, or "".
//
// Every string the pattern matches lies between the bounds RE2 computes, so
// it starts with their common prefix; the first occurrence of that prefix is
// then the earliest place a match can begin. The bounds are computed as if
// the match began the text, which is sound for ^ and \A but not for the word
// boundary assertions, whose outcome depends on the byte before the match:
// a pattern that may hold one (even only in the text, such as "\\b") gets no
// prefix.
std::string RequiredPrefix(const re2::RE2& re, std::string_view pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '\\' && (pattern[i + 1] == 'b' || pattern[i + 1] == 'B')) return "";
  }
  std::string min, max;
  if (!re.PossibleMatchRange(&min, &max, kMaxPrefix)) return "";
  size_t common = 0;
  while (common < min.size() && common < max.size() && min[common] == max[common]) ++common;
  // Keep whole characters only, and stop before U+FFFD: then the prefix
  // occurs at the same places in the content and in its widened copy.
  const std::string_view candidate(min.data(), common);
  size_t keep = 0;
  while (keep < candidate.size()) {
    const size_t len = utf8::SequenceLength(candidate.substr(keep));
    if (len == 0 || candidate.substr(keep, len) == utf8::kReplacementBytes) break;
    keep += len;
  }
  return std::string(candidate.substr(0, keep));
}

// Number of bad bytes in `s` at or after `first_bad` (itself a bad byte).
size_t CountBad(std::string_view s, size_t first_bad) {
  size_t count = 0;
  for (size_t i = first_bad; i < s.size();) {
    ++count;
    ++i;  // past the bad byte
    i += utf8::FirstInvalid(s.substr(i));
  }
  return count;
}

// Maps [begin, end) in the widened copy of `s` back to offsets in `s`. An
// offset inside a widened bad byte moves to the byte's start for `begin` and
// past it for `end`, so the bad byte is kept whole. (Offsets inside a
// well-formed character, possible only with \C, map exactly.)
std::pair<size_t, size_t> MapBack(std::string_view s, size_t first_bad, size_t begin, size_t end) {
  size_t out[2] = {begin, end};
  size_t in_s = first_bad;  // offset in s of the current unit
  size_t in_copy = first_bad;
  for (int k = 0; k < 2; ++k) {
    const size_t x = k == 0 ? begin : end;
    if (x <= first_bad) continue;  // before the first bad byte both agree
    for (;;) {
      if (x == in_copy || in_s == s.size()) {
        out[k] = in_s;
        break;
      }
      const size_t len = utf8::SequenceLength(s.substr(in_s));
      const size_t width = len != 0 ? len : utf8::kReplacementBytes.size();
      if (x < in_copy + width) {
        out[k] = len != 0 ? in_s + (x - in_copy) : in_s + (k == 0 ? 0 : 1);
        break;
      }
      in_copy += width;
      in_s += len != 0 ? len : 1;
    }
  }
  return {out[0], out[1]};
}

}  // namespace

SessionPattern::SessionPattern(std::string_view pattern) {
  re2::RE2::Options options;  // UTF-8 text, RE2 syntax
  options.set_log_errors(false);
  options.set_longest_match(false);
  re_ = std::make_unique<re2::RE2>(Piece(pattern), options);
  if (!re_->ok()) return;
  prefix_ = RequiredPrefix(*re_, pattern);
  rare_ = RarestByte(prefix_);
}

SessionPattern::~SessionPattern() = default;

bool SessionPattern::ok() const { return re_->ok(); }

const std::string& SessionPattern::error() const {
  static const std::string* const kNone = new std::string();
  return re_->ok() ? *kNone : re_->error();
}

SessionPattern::FindResult SessionPattern::Find(std::string_view content) const {
  try {
    if (prefix_.empty()) return FindFrom(content, 0);
    const size_t from = FindLiteral(content, prefix_, rare_);
    if (from == std::string_view::npos) return {};
    return FindFrom(content, from);
  } catch (const std::bad_alloc&) {
    return {std::nullopt, NewError("cannot allocate memory")};
  }
}

SessionPattern::FindResult SessionPattern::FindWithoutPrefilter(std::string_view content) const {
  try {
    return FindFrom(content, 0);
  } catch (const std::bad_alloc&) {
    return {std::nullopt, NewError("cannot allocate memory")};
  }
}

// The leftmost match that starts at or after `from`, given that none starts
// before it. The bytes before `from` are not looked at, except the one just
// before it, which the engine takes as context for ^ and \b (a bad byte there
// and the last byte of U+FFFD are alike for both).
SessionPattern::FindResult SessionPattern::FindFrom(std::string_view content, size_t from) const {
  const std::string_view tail = content.substr(from);
  const size_t first_bad = utf8::FirstInvalid(tail);
  re2::StringPiece m;
  if (first_bad == tail.size()) {
    if (!re_->Match(Piece(content), from, content.size(), re2::RE2::UNANCHORED, &m, 1)) return {};
    return {std::string_view(m.data(), m.size()), nullptr};
  }

  const size_t context = from > 0 ? 1 : 0;
  std::string copy;
  copy.reserve(context + tail.size() + 2 * CountBad(tail, first_bad));
  if (context != 0) copy.push_back(content[from - 1]);
  // The bytes before the first bad one are known good: no need to scan them.
  copy.append(tail.substr(0, first_bad));
  utf8::AppendSanitized(copy, tail.substr(first_bad));
  if (!re_->Match(Piece(copy), context, copy.size(), re2::RE2::UNANCHORED, &m, 1)) return {};
  const size_t begin = static_cast<size_t>(m.data() - copy.data()) - context;
  const auto [b, e] = MapBack(tail, first_bad, begin, begin + m.size());
  return {tail.substr(b, e - b), nullptr};
}

}  // namespace varnel::dataReader
