#include "src/dataReader/session_match.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <new>
#include <vector>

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

// True when `pattern` may repeat something without an upper bound (*, +,
// {n,}). Read from the text alone, so an escaped "\*" or a "+" inside a class
// counts too: that only costs the windowed search, never the result.
bool MayRepeatWithoutBound(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' || pattern[i] == '+') return true;
    if (pattern[i] != '{') continue;
    size_t j = i + 1;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
    if (j > i + 1 && j + 1 < pattern.size() && pattern[j] == ',' && pattern[j + 1] == '}') return true;
  }
  return false;
}

// An upper bound on the bytes a match of `re` can span when the pattern has
// no unbounded repetition, 0 otherwise. Without a loop, a match walks through
// each instruction of the compiled program at most once and takes at most one
// byte per instruction; a literal prefix that RE2 keeps outside the program
// takes at most four bytes per character of the pattern. The bound is doubled
// for safety: it only sets the window overlap.
size_t MaxMatchBytes(const re2::RE2& re, std::string_view pattern) {
  if (MayRepeatWithoutBound(pattern)) return 0;
  return 2 * static_cast<size_t>(re.ProgramSize()) + 4 * pattern.size() + 16;
}

// An ASCII byte, not a letter, that every match of `pattern` holds, or 0.
//
// RE2's prefilter describes the literals ("atoms", lower-cased) a match must
// hold as an AND-OR tree. When the tree fails with no atom present, every
// match holds at least one atom, hence every byte common to all atoms. A byte
// that is not a letter is unaffected by the lower-casing, and an ASCII byte
// stands at the same places in the content as in its widened form.
char RequiredByte(std::string_view pattern, const re2::RE2::Options& options) {
  re2::FilteredRE2 filter(1);
  int id = 0;
  if (filter.Add(Piece(pattern), options, &id) != re2::RE2::NoError) return 0;
  std::vector<std::string> atoms;
  filter.Compile(&atoms);
  if (atoms.empty()) return 0;
  std::vector<int> passed;
  filter.AllPotentials({}, &passed);
  if (!passed.empty()) return 0;
  std::bitset<128> common;
  common.set();
  for (const std::string& atom : atoms) {
    std::bitset<128> has;
    for (const char c : atom) {
      if (static_cast<unsigned char>(c) < 0x80) has.set(static_cast<unsigned char>(c));
    }
    common &= has;
  }
  int best = -1;
  for (int b = 1; b < 128; ++b) {
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    if (!common.test(b) || letter) continue;
    if (best < 0 || kByteRank[b] < kByteRank[best]) best = b;
  }
  return best < 0 ? 0 : static_cast<char>(best);
}

// UTF-8 text, RE2 syntax, leftmost-first; the engine never logs.
re2::RE2::Options Options() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_longest_match(false);
  return options;
}

bool IsContinuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// The start of the character, or bad byte, that holds offset `p` of `s`. A
// byte other than 80..BF always starts one; a continuation byte belongs to the
// nearest of the three bytes before it that is not one, if that starts a
// well-formed sequence reaching it, and is a bad byte of its own otherwise.
size_t UnitStart(std::string_view s, size_t p) {
  if (p >= s.size() || !IsContinuation(s[p])) return p;
  for (size_t k = 1; k <= 3 && k <= p; ++k) {
    if (IsContinuation(s[p - k])) continue;
    return utf8::SequenceLength(s.substr(p - k)) > k ? p - k : p;
  }
  return p;
}

// What the engine needs of the neighbours of a window (the byte before it for
// ^ and \b, the byte after it for $ and \b) is whether they are a line feed,
// a word character or something else. Any byte from 0x80 stands for a
// character outside ASCII or a widened bad byte: these are the bytes U+FFFD
// ends and begins with.
char WidenedByteBefore(char b) { return static_cast<unsigned char>(b) < 0x80 ? b : '\xBD'; }
char WidenedByteAfter(char b) { return static_cast<unsigned char>(b) < 0x80 ? b : '\xEF'; }

// Appends content[from, to) to `out` with each bad byte widened to U+FFFD; a
// character that starts before `to` is taken whole. Returns where it stopped,
// the start of a character at or after `to`.
size_t AppendWidened(std::string& out, std::string_view content, size_t from, size_t to) {
  size_t i = from;
  while (i < to) {
    const size_t good = utf8::FirstInvalid(content.substr(i, to - i));
    out.append(content.data() + i, good);
    i += good;
    if (i >= to) break;
    const size_t len = utf8::SequenceLength(content.substr(i));
    if (len != 0) {
      out.append(content.data() + i, len);  // well-formed, only cut by `to`
      i += len;
    } else {
      out.append(utf8::kReplacementBytes);
      ++i;
    }
  }
  return i;
}

}  // namespace

SessionPattern::SessionPattern(std::string_view pattern, Engine engine) : pattern_(pattern) {
  if (engine == Engine::kAuto) sequence_ = ClassSequence::Parse(pattern);
  if (!sequence_) re();
}

SessionPattern::~SessionPattern() = default;

const re2::RE2& SessionPattern::re() const {
  if (re_ == nullptr) re_ = std::make_unique<re2::RE2>(Piece(pattern_), Options());
  return *re_;
}

// A ClassSequence only takes patterns that RE2 compiles too.
bool SessionPattern::ok() const { return sequence_ || re().ok(); }

const std::string& SessionPattern::error() const {
  static const std::string* const kNone = new std::string();
  return ok() ? *kNone : re().error();
}

const SessionPattern::Plan& SessionPattern::plan() const {
  if (!plan_) {
    Plan plan;
    plan.prefix = RequiredPrefix(re(), pattern_);
    plan.rare = RarestByte(plan.prefix);
    plan.max_match = MaxMatchBytes(re(), pattern_);
    if (plan.prefix.empty() && plan.max_match != 0) plan.byte = RequiredByte(pattern_, Options());
    plan_ = std::move(plan);
  }
  return *plan_;
}

SessionPattern::FindResult SessionPattern::Find(std::string_view content, size_t window) const {
  try {
    if (sequence_ && content.size() <= kClassSequenceUpTo) return {sequence_->Find(content), nullptr};
    if (content.size() <= window) return FindRest(content, 0);
    const Plan& p = plan();
    if (p.max_match != 0) return FindWindowed(content, window);
    size_t from = 0;
    if (!p.prefix.empty()) {
      from = FindLiteral(content, p.prefix, p.rare);
      if (from == std::string_view::npos) return {};
    }
    return FindRest(content, from);
  } catch (const std::bad_alloc&) {
    return {std::nullopt, NewError("cannot allocate memory")};
  }
}

// Searches bounded windows, each widened into `text` with one byte of context
// on either side. Invariant: no match starts before `from`. A match the
// engine finds starting at least the longest match before the window's end is
// complete and has no rival starting earlier, since any such rival would end
// inside the window too; otherwise the next window starts that many bytes
// before this one's end. Offsets step back in the content, where a span is
// never longer than in its widened form, so the overlap is at least as wide.
SessionPattern::FindResult SessionPattern::FindWindowed(std::string_view content, size_t window) const {
  const Plan& p = plan();
  const size_t overlap = p.max_match;
  const size_t first = std::max(window, 2 * overlap + 16);
  const size_t most = std::max(16 * window, first);
  std::string text;
  size_t from = 0;
  size_t length = first;
  size_t previous_end = 0;  // where the last window ended; 0 before the first
  for (;;) {
    size_t begin = from;
    if (!p.prefix.empty()) {
      const size_t at = FindLiteral(content.substr(from), p.prefix, p.rare);
      if (at == std::string_view::npos) return {};
      begin = from + at;
    } else if (p.byte != 0) {
      if (from == content.size()) return {};  // no room left for the byte
      const void* hit = std::memchr(content.data() + from, p.byte, content.size() - from);
      if (hit == nullptr) return {};
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - content.data());
      if (at > from + overlap) begin = std::max(from, UnitStart(content, at - overlap));
    }
    // Windows that follow each other closely grow; one after a skip starts small.
    length = previous_end != 0 && begin < previous_end ? std::min(2 * length, most) : first;

    text.clear();
    const size_t context = begin > 0 ? 1 : 0;
    if (context != 0) text.push_back(WidenedByteBefore(content[begin - 1]));
    const size_t end = AppendWidened(text, content, begin, begin + std::min(length, content.size() - begin));
    const size_t text_end = text.size();
    if (end < content.size()) text.push_back(WidenedByteAfter(content[end]));

    re2::StringPiece m;
    const bool found = re().Match(Piece(text), context, text_end, re2::RE2::UNANCHORED, &m, 1);
    const bool last = end == content.size();
    if (found) {
      const size_t start = static_cast<size_t>(m.data() - text.data());
      if (last || start + overlap <= text_end) return {std::string(m.data(), m.size()), nullptr};
    } else if (last) {
      return {};
    }
    from = UnitStart(content, end - overlap);
    previous_end = end;
  }
}

// Searches from `from`, where a match may first begin, to the end of the
// content in one piece. The bytes before `from` are not looked at, except the
// one just before it, which the engine takes as context for ^ and \b.
SessionPattern::FindResult SessionPattern::FindRest(std::string_view content, size_t from) const {
  const std::string_view tail = content.substr(from);
  const size_t first_bad = utf8::FirstInvalid(tail);
  re2::StringPiece m;
  if (first_bad == tail.size()) {
    if (!re().Match(Piece(content), from, content.size(), re2::RE2::UNANCHORED, &m, 1)) return {};
    return {std::string(m.data(), m.size()), nullptr};
  }
  const size_t context = from > 0 ? 1 : 0;
  std::string text;
  text.reserve(context + tail.size() + tail.size() / 8);
  if (context != 0) text.push_back(WidenedByteBefore(content[from - 1]));
  // The bytes before the first bad one are known good: no need to scan them.
  text.append(tail.substr(0, first_bad));
  utf8::AppendSanitized(text, tail.substr(first_bad));
  if (!re().Match(Piece(text), context, text.size(), re2::RE2::UNANCHORED, &m, 1)) return {};
  return {std::string(m.data(), m.size()), nullptr};
}

}  // namespace varnel::dataReader
