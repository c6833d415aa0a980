// The plain whole-content search, for tests and fuzz targets only: the
// reference that SessionPattern::Find must agree with. It widens every bad
// byte of the whole content to U+FFFD and lets RE2 search the result once,
// so its cost and memory follow the content; the reader never uses it.
#ifndef VARNEL_SRC_DATAREADER_SESSION_MATCH_ORACLE_H_
#define VARNEL_SRC_DATAREADER_SESSION_MATCH_ORACLE_H_

#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/utf8/utf8.h"

namespace varnel::dataReader {

// The leftmost-first match of a pattern in a content taken as one UTF-8
// subject, bad bytes as U+FFFD, in widened form.
class WholeContentSearch {
 public:
  explicit WholeContentSearch(std::string_view pattern) : re_(Piece(pattern), Options()) {}

  // False when the pattern does not compile.
  bool ok() const { return re_.ok(); }

  // The match, or nullopt without one or when !ok().
  std::optional<std::string> Find(std::string_view content) const {
    if (!re_.ok()) return std::nullopt;
    std::string text;
    utf8::AppendSanitized(text, content);
    re2::StringPiece m;
    if (!re_.Match(text, 0, text.size(), re2::RE2::UNANCHORED, &m, 1)) return std::nullopt;
    return std::string(m.data(), m.size());
  }

 private:
  static re2::StringPiece Piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }
  static re2::RE2::Options Options() {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_longest_match(false);
    return options;
  }

  re2::RE2 re_;
};

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_SESSION_MATCH_ORACLE_H_
