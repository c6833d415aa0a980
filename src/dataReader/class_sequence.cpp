#include "src/dataReader/class_sequence.h"

#include <bitset>
#include <cstring>
#include <vector>

namespace varnel::dataReader {

namespace {

using ByteSet = std::bitset<128>;

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kMaxFixed = 64;    // bits of the Shift-And state
constexpr size_t kMaxCount = 1000;  // RE2's largest repetition count
constexpr size_t kMaxDepth = 8;     // of nested groups, far below RE2's limit
constexpr size_t kUnbounded = SIZE_MAX;

// The characters with a meaning in the syntax: outside a class they stand
// for themselves only when escaped. "]" and "}" alone would be literals to
// RE2 as well, but are left to it.
constexpr std::string_view kMeta = "\\.+*?()|[]{}^$";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

void AddRange(ByteSet& set, char lo, char hi) {
  for (char c = lo; c <= hi; ++c) set.set(static_cast<size_t>(c));
}

// Adds \d, \w or \s as RE2 reads them (ASCII only, whatever the text's
// encoding); false for any other letter.
bool AddPerlClass(char name, ByteSet& set) {
  switch (name) {
    case 'd': AddRange(set, '0', '9'); return true;
    case 'w':
      AddRange(set, '0', '9');
      AddRange(set, 'a', 'z');
      AddRange(set, 'A', 'Z');
      set.set('_');
      return true;
    case 's':
      for (char c : std::string_view("\t\n\f\r ")) set.set(static_cast<size_t>(c));
      return true;
    default: return false;
  }
}

// Parses the bracket class that opens at p[i]; returns the offset after its
// "]", or kNone when it is of a form left to RE2.
size_t ParseClass(std::string_view p, size_t i, ByteSet& set) {
  const size_t first = ++i;
  // A negated class also matches characters outside ASCII; "[]" opens a
  // class that holds "]".
  if (i < p.size() && (p[i] == '^' || p[i] == ']')) return kNone;
  while (i < p.size() && p[i] != ']') {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size() || !AddPerlClass(p[i + 1], set)) return kNone;
      i += 2;
    } else if (c == '-') {
      if (i != first && !(i + 1 < p.size() && p[i + 1] == ']')) return kNone;
      set.set('-');
      ++i;
    } else if (!IsPrintable(c) || c == '[' || c == '^') {
      return kNone;  // "[" may open [:alpha:]
    } else if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      const char hi = p[i + 2];
      const bool same_kind = (IsDigit(c) && IsDigit(hi)) || (IsLower(c) && IsLower(hi)) || (IsUpper(c) && IsUpper(hi));
      if (!same_kind || c > hi) return kNone;
      AddRange(set, c, hi);
      i += 3;
    } else {
      set.set(static_cast<size_t>(c));
      ++i;
    }
  }
  return i < p.size() ? i + 1 : kNone;
}

// Parses a count of 1 to 4 digits, without leading zeros, at most kMaxCount.
size_t ParseCount(std::string_view p, size_t& i) {
  const size_t start = i;
  size_t value = 0;
  while (i < p.size() && IsDigit(p[i]) && i - start < 4) value = 10 * value + static_cast<size_t>(p[i++] - '0');
  const size_t digits = i - start;
  if (digits == 0 || (digits > 1 && p[start] == '0') || (i < p.size() && IsDigit(p[i])) || value > kMaxCount) {
    return kNone;
  }
  return value;
}

// True when a repetition operator stands at p[i].
bool RepetitionAt(std::string_view p, size_t i) {
  return i < p.size() && (p[i] == '?' || p[i] == '*' || p[i] == '+' || p[i] == '{');
}

// Parses the repetition at p[i], if any, into [min, max]; returns the offset
// after it, or kNone for a form left to RE2 (lazy, doubled or malformed).
size_t ParseRepetition(std::string_view p, size_t i, size_t& min, size_t& max) {
  min = max = 1;
  if (!RepetitionAt(p, i)) return i;
  switch (p[i]) {
    case '?': min = 0, max = 1, ++i; break;
    case '*': min = 0, max = kUnbounded, ++i; break;
    case '+': min = 1, max = kUnbounded, ++i; break;
    case '{': {
      ++i;
      min = max = ParseCount(p, i);
      if (min == kNone || i >= p.size()) return kNone;
      if (p[i] == ',') {
        ++i;
        if (i < p.size() && p[i] == '}') {
          max = kUnbounded;
        } else {
          max = ParseCount(p, i);
          if (max == kNone || max < min) return kNone;
        }
      }
      if (i >= p.size() || p[i] != '}') return kNone;
      ++i;
      break;
    }
  }
  return RepetitionAt(p, i) ? kNone : i;  // doubled or lazy
}

struct Item {
  ByteSet set;
  size_t min, max;
};

}  // namespace

std::optional<ClassSequence> ClassSequence::Parse(std::string_view pattern) {
  std::vector<Item> items;
  size_t fixed = 0;
  size_t depth = 0;  // of the groups open at i
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    // A group that is not repeated only names a capture, which the search
    // does not report: the match is that of its items in sequence.
    if (c == '(') {
      if (pattern.substr(i, 3) == "(?:") {
        i += 3;
      } else if (pattern.substr(i, 2) != "(?") {
        ++i;
      } else {
        return std::nullopt;  // flags or a named group
      }
      if (++depth > kMaxDepth) return std::nullopt;
      continue;
    }
    if (c == ')') {
      if (depth == 0) return std::nullopt;
      --depth;
      if (RepetitionAt(pattern, ++i)) return std::nullopt;
      continue;
    }
    if (!items.empty() && items.back().min != items.back().max) return std::nullopt;  // greedy, not last
    Item item;
    if (c == '[') {
      i = ParseClass(pattern, i, item.set);
      if (i == kNone) return std::nullopt;
    } else if (c == '\\') {
      if (i + 1 >= pattern.size()) return std::nullopt;
      const char e = pattern[i + 1];
      if (!AddPerlClass(e, item.set)) {
        if (kMeta.find(e) == kNone && e != '-') return std::nullopt;
        item.set.set(static_cast<size_t>(e));
      }
      i += 2;
    } else {
      if (!IsPrintable(c) || kMeta.find(c) != kNone) return std::nullopt;
      item.set.set(static_cast<size_t>(c));
      ++i;
    }
    i = ParseRepetition(pattern, i, item.min, item.max);
    if (i == kNone || item.max == 0) return std::nullopt;
    fixed += item.min;
    if (fixed > kMaxFixed) return std::nullopt;
    items.push_back(item);
  }
  if (fixed == 0 || depth != 0) return std::nullopt;

  ClassSequence seq;
  seq.length_ = fixed;
  size_t offset = 0;
  for (const Item& item : items) {
    if (item.min == 0) continue;
    // The offsets the item's copies take: bits offset to offset + min - 1.
    const uint64_t span = (~uint64_t{0} >> (64 - item.min)) << offset;
    for (size_t b = 0; b < 128; ++b) {
      if (item.set.test(b)) seq.masks_[b] |= span;
    }
    offset += item.min;
  }
  const Item& last = items.back();
  for (size_t b = 0; b < 128; ++b) seq.tail_[b] = last.set.test(b);
  seq.tail_extra_ = last.max == kUnbounded ? kUnbounded : last.max - last.min;
  const ByteSet& head = items.front().set;  // fixed > 0: the first item takes part
  if (head.count() == 1) {
    for (size_t b = 0; b < 128; ++b) {
      if (head.test(b)) seq.first_byte_ = static_cast<int>(b);
    }
  }
  return seq;
}

size_t ClassSequence::FixedPartEnd(std::string_view content) const {
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  const size_t n = content.size();
  const uint64_t accept = uint64_t{1} << (length_ - 1);
  uint64_t state = 0;  // bit j: the last j + 1 bytes match the first j + 1 positions
  if (first_byte_ < 0) {
    // No test of the state in this loop: which way it would go depends on
    // the text and cannot be predicted.
    for (size_t i = 0; i < n; ++i) {
      state = ((state << 1) | 1) & masks_[data[i]];
      if ((state & accept) != 0) return i + 1;
    }
    return kNone;
  }
  for (size_t i = 0; i < n; ++i) {
    if (state == 0) {
      const void* hit = std::memchr(data + i, first_byte_, n - i);
      if (hit == nullptr) return kNone;
      i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data);
    }
    state = ((state << 1) | 1) & masks_[data[i]];
    if ((state & accept) != 0) return i + 1;
  }
  return kNone;
}

std::optional<std::string> ClassSequence::Find(std::string_view content) const {
  // All matches of the fixed part have its length, so the first to end is
  // the leftmost; the last item then takes all it may.
  const size_t fixed_end = FixedPartEnd(content);
  if (fixed_end == kNone) return std::nullopt;
  size_t end = fixed_end;
  for (size_t extra = 0; extra < tail_extra_ && end < content.size() && tail_[static_cast<unsigned char>(content[end])];
       ++extra) {
    ++end;
  }
  const size_t start = fixed_end - length_;
  return std::string(content.substr(start, end - start));
}

}  // namespace varnel::dataReader
