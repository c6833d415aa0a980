// The search for the session ID in a session file's bytes.
//
// A SessionPattern is a compiled session-ID pattern (RE2 syntax). Find looks
// for its leftmost match over the whole content taken as one UTF-8 subject,
// with the engine's leftmost-first preference (the first alternative wins,
// not the longest). A byte that is not valid UTF-8 counts as one U+FFFD, both
// while matching and in the matched text that Find returns.
//
// The content may be a memory map of any size, and the cost of a search
// follows the bytes up to the answer, not the size of the content:
//
//  - Skip-ahead. A literal that every match starts with, or else (for a
//    pattern whose matches have a bounded length) a byte that every match
//    holds, is searched for in the raw bytes first; the engine only sees the
//    text around its occurrences.
//  - Windows. A pattern whose matches have a bounded length (no *, + or {n,})
//    is searched in windows of a bounded size, each copied with every bad byte
//    widened to U+FFFD and each overlapping the next by the longest possible
//    match, so that a match across a window's end is found whole in the next.
//    Memory stays at a few MiB whatever the size of the content.
//  - Other patterns (a greedy [^&]* can run on to the end of the content) are
//    searched from the first place a match can begin to the end of the
//    content in one piece: in place when that part is well-formed, otherwise
//    in a copy with each bad byte widened. The engine still stops reading as
//    soon as the match is settled, but the copy follows the content.
//
// Content no larger than one window (a session file usually is a few hundred
// bytes) is searched in one piece at once, and the plan above is worked out
// only for larger content: for such content it costs more than the search.
//
// Patterns of the plainest shape (ASCII literals and classes with fixed
// counts, such as "s=[0-9a-f-]{36}") skip RE2 for content of at most 64 KiB:
// a ClassSequence finds the same match in one pass, without the cost of
// compiling RE2's programs, which is most of an exchange's. Larger content
// goes to RE2 and the plan above: its skip-ahead outruns the matcher's pass
// over every byte by far more than the compiling costs.
//
// Internal to the dataReader package; also driven by its fuzz targets.
#ifndef VARNEL_SRC_DATAREADER_SESSION_MATCH_H_
#define VARNEL_SRC_DATAREADER_SESSION_MATCH_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/exception/error.h"
#include "src/dataReader/class_sequence.h"

namespace re2 {
class RE2;
}

namespace varnel::dataReader {

class SessionPattern {
 public:
  // Which matcher Find uses: kAuto takes a ClassSequence when the pattern
  // has its shape and the content is small, and RE2 otherwise; kRe2 always
  // takes RE2 (for tests, which hold the two against each other).
  enum class Engine { kAuto, kRe2 };

  // Takes `pattern` in RE2 syntax: UTF-8, leftmost-first, no flags added.
  // Compiles it with RE2 at once unless a ClassSequence serves it (then RE2
  // compiles it only when Find meets large content). The engine never writes
  // to standard error. Check ok() before Find.
  explicit SessionPattern(std::string_view pattern, Engine engine = Engine::kAuto);
  ~SessionPattern();

  SessionPattern(const SessionPattern&) = delete;
  SessionPattern& operator=(const SessionPattern&) = delete;

  // True when the pattern compiled.
  bool ok() const;

  // True when Find uses a ClassSequence rather than RE2 on content up to
  // kClassSequenceUpTo.
  bool uses_class_sequence() const { return sequence_.has_value(); }

  // The engine's description of the fault when !ok(); "" otherwise.
  const std::string& error() const;

  // Content up to this size is searched by a ClassSequence where the pattern
  // allows.
  static constexpr size_t kClassSequenceUpTo = 64 * 1024;

  // Size in bytes of the first window a bounded pattern is searched in; each
  // following window doubles, up to 16 times this (never less than twice the
  // longest match).
  static constexpr size_t kDefaultWindow = 64 * 1024;

  struct FindResult {
    // The matched text, each bad byte of the content replaced by U+FFFD.
    std::optional<std::string> match;
    Error err;  // set only when memory ran out
  };

  // The leftmost-first match of the pattern in `content`, if any. Requires
  // ok(). Never throws: memory exhaustion comes back as an error. `window`
  // is meant for tests, which make it small to put window edges anywhere.
  FindResult Find(std::string_view content, size_t window = kDefaultWindow) const;

  // What the search plan rests on; exposed for tests and benchmarks.
  //
  // A literal that every match starts with; "" when the pattern offers none
  // that is safe to skip to.
  const std::string& required_prefix() const { return plan().prefix; }
  // An upper bound on the bytes one match can span, counted with bad bytes
  // widened; 0 when matches can be of any length.
  size_t max_match_bytes() const { return plan().max_match; }
  // An ASCII byte, not a letter, that every match holds, used when there is
  // no prefix and matches are bounded; 0 when there is none.
  char required_byte() const { return plan().byte; }

 private:
  struct Plan {
    std::string prefix;
    size_t rare = 0;  // index in prefix of the byte searched for first
    size_t max_match = 0;
    char byte = 0;
  };

  // The search plan, worked out on first use. Requires ok().
  const Plan& plan() const;

  // The RE2 form of the pattern; compiled on first use when the pattern has
  // a ClassSequence, which serves Find on small content.
  const re2::RE2& re() const;

  FindResult FindWindowed(std::string_view content, size_t window) const;
  FindResult FindRest(std::string_view content, size_t from) const;

  std::string pattern_;
  std::optional<ClassSequence> sequence_;
  mutable std::unique_ptr<re2::RE2> re_;
  mutable std::optional<Plan> plan_;  // filled without a lock: not shared between threads
};

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_SESSION_MATCH_H_
