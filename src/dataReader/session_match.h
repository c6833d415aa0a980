// The search for the session ID in a session file's bytes.
//
// A SessionPattern is a compiled session-ID pattern (RE2 syntax). Find looks
// for its leftmost match over the whole content taken as UTF-8 text, with the
// engine's leftmost-first preference (the first alternative wins, not the
// longest). A byte that is not valid UTF-8 counts as one U+FFFD while
// matching, and the match is reported in the content's own bytes.
//
// Well-formed content is matched in place, so the content may be a memory
// map of any size. Where it is not well-formed, the part the engine has to
// look at is copied with each bad byte widened to U+FFFD; that copy is the
// only allocation that grows with the content.
//
// Internal to the dataReader package; also driven by its fuzz target.
#ifndef VARNEL_SRC_DATAREADER_SESSION_MATCH_H_
#define VARNEL_SRC_DATAREADER_SESSION_MATCH_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/exception/error.h"

namespace re2 {
class RE2;
}

namespace varnel::dataReader {

class SessionPattern {
 public:
  // Compiles `pattern` with RE2: UTF-8, leftmost-first, no flags added. The
  // engine never writes to standard error. Check ok() before Find.
  explicit SessionPattern(std::string_view pattern);
  ~SessionPattern();

  SessionPattern(const SessionPattern&) = delete;
  SessionPattern& operator=(const SessionPattern&) = delete;

  // True when the pattern compiled.
  bool ok() const;

  // The engine's description of the fault when !ok(); "" otherwise.
  const std::string& error() const;

  // A literal that every match starts with, used to skip ahead to the first
  // place a match can begin; "" when the pattern offers none that is safe to
  // use. Exposed for tests and benchmarks.
  const std::string& required_prefix() const { return prefix_; }

  struct FindResult {
    std::optional<std::string_view> match;  // a view into the searched content
    Error err;                              // set only when memory ran out
  };

  // The leftmost-first match of the pattern in `content`, if any. Requires
  // ok(). Never throws: memory exhaustion while copying content that is not
  // valid UTF-8 comes back as an error.
  FindResult Find(std::string_view content) const;

  // Find without the skip-ahead, always handing the whole content to the
  // engine. Gives the same result as Find; kept for tests and the fuzz target.
  FindResult FindWithoutPrefilter(std::string_view content) const;

 private:
  FindResult FindFrom(std::string_view content, size_t from) const;

  std::unique_ptr<re2::RE2> re_;
  std::string prefix_;
  size_t rare_ = 0;  // index in prefix_ of the byte searched for first
};

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_SESSION_MATCH_H_
