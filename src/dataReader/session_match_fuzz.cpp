// Fuzzes the session-ID search: the input is a pattern, a NUL byte, and the
// content. Checks that the search with its skip-ahead agrees with RE2 run
// plainly over the content with each bad byte widened to U+FFFD, and that the
// match is a slice of the content.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8/utf8.h"
#include "src/dataReader/session_match.h"

namespace {

using varnel::dataReader::SessionPattern;
namespace utf8 = varnel::utf8;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The widened copy of `s`, and for each of its offsets the offset in `s`:
// `down` keeps a widened bad byte whole at a match's start, `up` at its end.
std::string Widen(std::string_view s, std::vector<size_t>* down, std::vector<size_t>* up) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const size_t len = utf8::SequenceLength(s.substr(i));
    const std::string_view unit = len != 0 ? s.substr(i, len) : utf8::kReplacementBytes;
    for (size_t k = 0; k < unit.size(); ++k) {
      down->push_back(len != 0 ? i + k : i);
      up->push_back(len != 0 || k == 0 ? i + k : i + 1);
    }
    out.append(unit);
    i += len != 0 ? len : 1;
  }
  down->push_back(s.size());
  up->push_back(s.size());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos || split > 200) return 0;
  const std::string_view pattern = input.substr(0, split);
  const std::string content(input.substr(split + 1));

  SessionPattern p(pattern);
  if (!p.ok()) {
    Check(!p.error().empty());
    return 0;
  }
  const SessionPattern::FindResult got = p.Find(content);
  const SessionPattern::FindResult plain = p.FindWithoutPrefilter(content);
  Check(got.err == nullptr && plain.err == nullptr);
  Check(got.match.has_value() == plain.match.has_value());
  if (got.match) {
    Check(got.match->data() == plain.match->data() && got.match->size() == plain.match->size());
    Check(got.match->data() >= content.data() &&
          got.match->data() + got.match->size() <= content.data() + content.size());
  }

  // Reference: RE2 over the widened copy, mapped back by the offset table.
  RE2::Options options;
  options.set_log_errors(false);
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
  Check(re.ok());
  std::vector<size_t> down, up;
  const std::string wide = Widen(content, &down, &up);
  re2::StringPiece m;
  const bool found = re.Match(wide, 0, wide.size(), RE2::UNANCHORED, &m, 1);
  Check(found == got.match.has_value());
  if (found) {
    const size_t b = static_cast<size_t>(m.data() - wide.data());
    const size_t e = b + m.size();
    Check(static_cast<size_t>(got.match->data() - content.data()) == down[b]);
    Check(got.match->size() == up[e] - down[b]);
  }
  return 0;
}
