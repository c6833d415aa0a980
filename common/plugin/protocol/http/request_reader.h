// The HTTP/1.x request reader of the plugin: reads one request head from a
// byte stream and gives the body as a stream that reads on demand.
//
// The head is the request line (method, target and HTTP/x.y version separated
// by single spaces) and the header fields up to the empty line. Lines may end
// in CRLF or a bare LF; lines starting with a space or tab continue the
// previous field. Header names are brought to canonical form (x-request-id
// becomes X-Request-Id) unless they hold a space, in which case they stay as
// received. The whole head may take at most kMaxHeadBytes.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_REQUEST_READER_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_REQUEST_READER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "common/exception/error.h"
#include "common/plugin/protocol/headers.h"
#include "common/plugin/protocol/stream.h"

namespace varnel::protocol::http {

// Upper bound of the request head (request line, header lines and their line
// ends, empty line included); a longer head is refused as malformed.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{1} << 20;

struct ParsedRequest {
  std::string method;
  std::string target;  // the request target exactly as received
  std::string proto;   // "HTTP/1.1"
  int protoMajor = 0;
  int protoMinor = 0;
  // The target re-serialised from its parsed form: the path with its
  // percent-escapes, then "?" and the query when there was one; an
  // absolute-form target keeps its scheme (in lower case) and authority.
  std::string path;
  // The percent-decoded path component without the query: what routes match.
  std::string routePath;
  // Canonical names; values trimmed of spaces and tabs, in received order.
  Headers headers;
  // The body, framed by Content-Length or chunked transfer coding, read on
  // demand from the same stream; a request with neither has an empty body.
  // Never nullptr.
  std::unique_ptr<Reader> body;
};

struct ReadRequestResult {
  std::optional<ParsedRequest> request;
  Error error;
};

// Reads one request head from `stream`. Errors (and no request):
//   "EOF"                          the stream ended before any byte;
//   "unexpected EOF"               it ended inside the head;
//   malformed HTTP request "..."   a bad request line, an unusable target
//                                  ("malformed HTTP request target": not an
//                                  origin-form or absolute URI, a path after
//                                  an authority that does not begin with "/",
//                                  an http or https URI without a host), a
//                                  head over kMaxHeadBytes, more than one Host
//                                  field or a Host value that is not
//                                  host[:port], or framing that cannot be
//                                  trusted (conflicting or invalid
//                                  Content-Length, a Transfer-Encoding other
//                                  than chunked or in a request older than
//                                  HTTP/1.1);
//   malformed HTTP version "..."   a version other than HTTP/<digit>.<digit>;
//   invalid method "..."           a method that is not a token;
//   malformed MIME header ...      a bad header line;
// or the stream's own read error. The body stream reports "unexpected EOF"
// when the stream ends early and "malformed chunked encoding" for bad chunks.
ReadRequestResult ReadRequest(std::shared_ptr<Reader> stream);

}  // namespace varnel::protocol::http

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_REQUEST_READER_H_
