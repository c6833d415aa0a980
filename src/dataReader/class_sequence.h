// A session-ID pattern of the plainest shape, matched without the regex
// engine.
//
// Most session patterns are a literal marker and a run of ID characters,
// such as "s=[0-9a-f-]{36}". For such a pattern, compiling RE2's programs
// (forward for the match's end, reverse for its start) costs several times
// everything else an exchange does, since the plugin is a fresh process each
// time. A ClassSequence takes patterns made only of
//
//  - ASCII literals: letters, digits, the punctuation that has no meaning in
//    the syntax, and any of \.+*?()|[]{}^$- escaped with a backslash;
//  - ASCII classes: \d, \w, \s, and brackets holding letters, digits, other
//    printable ASCII characters, ranges between two letters of one case or
//    two digits, \d, \w and \s, and "-" as the first or last member;
//  - each taken once or a fixed number of times ({n}); the last item may
//    instead be repeated greedily (?, *, +, {n,}, {n,m});
//  - in any number of groups, "(...)" or "(?:...)", none repeated;
//
// with between 1 and 64 characters before that last greedy run. Any other
// pattern, including every one that RE2 would reject or read differently
// (flags, named or repeated groups, alternation, anchors, '.', negated
// classes, lazy or doubled repetitions, counts with leading zeros or above
// 1000), is left to RE2: Parse then returns nullopt.
//
// Every character a ClassSequence matches is ASCII, so its matches consist of
// ASCII bytes only; these stand at the same places in the raw content as in
// its form with bad bytes widened to U+FFFD, and a bad byte never takes part.
// Find therefore searches the raw bytes and gives exactly the leftmost-first
// match RE2 gives over the widened content. Its cost is one pass over the
// bytes up to the match (Shift-And, one table lookup per byte, with memchr to
// the first byte when only one may begin a match), in constant memory: a
// fraction of a millisecond for a small file, but slower on large ones than
// RE2 with its literal skip-ahead.
#ifndef VARNEL_SRC_DATAREADER_CLASS_SEQUENCE_H_
#define VARNEL_SRC_DATAREADER_CLASS_SEQUENCE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::dataReader {

class ClassSequence {
 public:
  // The matcher for `pattern`, or nullopt when the pattern is not of the
  // shape above.
  static std::optional<ClassSequence> Parse(std::string_view pattern);

  // The leftmost-first match in `content`, if any. May throw std::bad_alloc
  // while copying the match.
  std::optional<std::string> Find(std::string_view content) const;

 private:
  ClassSequence() = default;

  // The offset just after the first match of the fixed part, or npos.
  size_t FixedPartEnd(std::string_view content) const;

  // masks_[b] has bit i set when byte b may stand at offset i of the fixed
  // part: every item but the last, and the last item's minimum count.
  std::array<uint64_t, 256> masks_{};
  size_t length_ = 0;  // of the fixed part, 1 to 64
  // The byte every match starts with, when the first position allows only
  // one: memchr skips to it.
  int first_byte_ = -1;
  // The last item's class and how many more of it the match takes greedily
  // after the fixed part; SIZE_MAX for no limit.
  std::array<bool, 256> tail_{};
  size_t tail_extra_ = 0;
};

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_CLASS_SEQUENCE_H_
