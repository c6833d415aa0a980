// Fuzz target: the request head reader and the body streams on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <boost/url/parse.hpp>

#include "common/plugin/protocol/http/request_reader.h"
#include "common/plugin/protocol/http/test_streams.h"
#include "common/plugin/protocol/http/text.h"

using namespace varnel::protocol;
using namespace varnel::protocol::http;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool isCanonical(const std::string& key) {
  bool upper = true;
  for (char c : key) {
    if (upper && c >= 'a' && c <= 'z') return false;
    if (!upper && c >= 'A' && c <= 'Z') return false;
    upper = c == '-';
  }
  return true;
}

// An http or https target names a host, and its authority is whole: the
// path after it is empty or begins with "/" (so no tail of a bad port or a
// second "@" can pass for a path).
void checkHttpTarget(const std::string& path) {
  std::size_t colon = path.find(':');
  if (colon == std::string::npos) return;
  std::string scheme = path.substr(0, colon);
  if (scheme != "http" && scheme != "https") return;
  check(path.compare(colon + 1, 2, "//") == 0);
  std::string_view rest = std::string_view(path).substr(colon + 3);
  auto authority = boost::urls::parse_authority(rest.substr(0, rest.find_first_of("/?")));
  check(authority.has_value() && !authority->encoded_host().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the stream hands out its bytes.
  std::size_t piece = data[0] == 0 ? 1 << 20 : data[0];
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  ReadRequestResult r = ReadRequest(std::make_shared<testing::pieceReader>(input, piece));
  if (r.error) {
    check(!r.request.has_value());
    check(!r.error->Error().empty());
    return 0;
  }
  check(r.request.has_value());
  const ParsedRequest& req = *r.request;
  check(IsToken(req.method));
  check(req.proto.size() == 8);
  checkHttpTarget(req.path);
  check(req.headers.GetKeyValues("Host").size() <= 1);
  if (req.protoMajor * 10 + req.protoMinor < 11) check(!req.headers.contains("Transfer-Encoding"));
  for (const auto& [key, values] : req.headers) {
    check(!key.empty());
    if (key.find(' ') == std::string::npos) check(IsToken(key) && isCanonical(key));
    for (const std::string& v : values) {
      check(TrimSpaceTab(v).size() == v.size());
      for (unsigned char c : v) check(c == '\t' || (c >= 0x20 && c != 0x7F));
    }
  }
  check(req.body != nullptr);
  // Read the body in small pieces to its end or error; it may never yield
  // more bytes than the input held.
  std::size_t total = 0;
  char buf[13];
  for (int i = 0; i < 1 << 20; ++i) {
    ReadResult rr = req.body->Read(buf, 1 + i % sizeof buf);
    check(rr.count <= 1 + i % sizeof buf);
    total += rr.count;
    if (rr.error || rr.count == 0) break;
  }
  check(total <= input.size());
  return 0;
}
