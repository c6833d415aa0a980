// Fuzzes the session-ID search with raw input: one byte that sets the window
// size, a pattern, a NUL byte, and the content. The windowed search, and the
// class-sequence matcher where it takes the pattern, must give exactly what
// the plain whole-content search gives.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t window = 1 + data[0] % 128;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos || split > 200) return 0;
  const std::string_view pattern = input.substr(0, split);
  const std::string content(input.substr(split + 1));

  const WholeContentSearch whole(pattern);
  const std::optional<std::string> want = whole.Find(content);
  for (SessionPattern::Engine engine : {SessionPattern::Engine::kAuto, SessionPattern::Engine::kRe2}) {
    const SessionPattern p(pattern, engine);
    Check(p.ok() == whole.ok());
    if (!p.ok()) {
      Check(!p.error().empty());
      return 0;
    }
    const SessionPattern::FindResult got = p.Find(content, window);
    Check(got.err == nullptr);
    Check(got.match == want);
  }
  return 0;
}
