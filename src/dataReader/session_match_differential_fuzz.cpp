// Differential fuzzing of the session-ID search against the plain
// whole-content search. The input drives a small grammar of patterns (the
// literals, classes, anchors, flags and repetitions session patterns use)
// and a builder of session files (bad bytes, truncated characters, NULs,
// CR/LF and long lines), and picks the window size; every result of the
// windowed search, and of the class-sequence matcher where it takes the
// pattern, must be identical to the whole-content one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "src/dataReader/session_match.h"
#include "src/dataReader/session_match_oracle.h"

namespace {

using varnel::dataReader::SessionPattern;
using varnel::dataReader::WholeContentSearch;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Hands out the input's bytes; 0 once they are used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  size_t Pick(size_t n) { return Next() % n; }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr std::string_view kAtoms[] = {
    "s",   "=",   "s=",  "a",   "b",    "0",         "&",   " ",   ".",   "[^&]",  "[a-z]", "[0-9a-f-]",
    "\\w", "\\d", "\\s", "\\W", "[^a]", "\\x{FFFD}", "\\C", "\\n", "\\r", "\\x00", "é",     "€",
};
constexpr std::string_view kAsserts[] = {"^", "$", "\\A", "\\z", "\\b", "\\B"};
constexpr std::string_view kRepeats[] = {"",      "",     "",   "?",  "*",    "+",  "{2}",
                                         "{0,3}", "{1,}", "*?", "+?", "{36}", "??", "{2,5}?"};
constexpr std::string_view kFlags[] = {"", "", "(?m)", "(?s)", "(?i)", "(?ms)", "(?U)"};

void AppendSequence(Input& in, std::string& out, int depth);

void AppendAlternation(Input& in, std::string& out, int depth) {
  AppendSequence(in, out, depth);
  if (in.Pick(4) == 0) {
    out += '|';
    AppendSequence(in, out, depth);
  }
}

void AppendSequence(Input& in, std::string& out, int depth) {
  const size_t items = 1 + in.Pick(4);
  for (size_t i = 0; i < items; ++i) {
    switch (in.Pick(6)) {
      case 0: out += kAsserts[in.Pick(std::size(kAsserts))]; break;
      case 1:
        if (depth < 3) {
          out += '(';
          AppendAlternation(in, out, depth + 1);
          out += ')';
          out += kRepeats[in.Pick(std::size(kRepeats))];
          break;
        }
        [[fallthrough]];
      default:
        out += kAtoms[in.Pick(std::size(kAtoms))];
        out += kRepeats[in.Pick(std::size(kRepeats))];
        break;
    }
  }
}

constexpr std::string_view kPieces[] = {
    "s",
    "=",
    "s=",
    "a",
    "b",
    "0",
    "f",
    "-",
    "&",
    "\n",
    "\r\n",
    std::string_view("\0", 1),
    " ",
    "x",
    "\xFF",
    "\xC3",
    "\xA9",
    "é",
    "€",
    "\xE2\x82",
    "\xF0\x9F\x98\x80",
    "\xED\xA0\x80",
    "\xEF\xBF\xBD",
    "7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17",
};

std::string Content(Input& in) {
  std::string out;
  while (!in.empty() && out.size() < (1 << 16)) {
    const uint8_t b = in.Next();
    if (b >= 0xF0) {
      // A long run, for long lines and matches across many windows.
      const char fill[] = {'x', 'a', '0', '\xFF'};
      out.append(64 * (1 + in.Pick(64)), fill[b % 4]);
    } else {
      out += kPieces[b % std::size(kPieces)];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const size_t window = in.Pick(4) == 0 ? SessionPattern::kDefaultWindow : 1 + in.Pick(256);
  std::string pattern(kFlags[in.Pick(std::size(kFlags))]);
  AppendAlternation(in, pattern, 0);
  const std::string content = Content(in);

  const WholeContentSearch whole(pattern);
  const std::optional<std::string> want = whole.Find(content);
  for (SessionPattern::Engine engine : {SessionPattern::Engine::kAuto, SessionPattern::Engine::kRe2}) {
    const SessionPattern p(pattern, engine);
    Check(p.ok() == whole.ok());
    if (!p.ok()) return 0;
    const SessionPattern::FindResult got = p.Find(content, window);
    Check(got.err == nullptr);
    Check(got.match == want);
  }
  return 0;
}
