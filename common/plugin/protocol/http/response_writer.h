// The HTTP/1.1 wire form of a plugin response.
//
// The form is fixed byte for byte: the status line, "Connection: close", the
// header lines sorted by key, an empty line and the body without framing; the
// response ends where the stream ends.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_RESPONSE_WRITER_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_RESPONSE_WRITER_H_

#include <string>
#include <string_view>

#include "common/exception/error.h"
#include "common/plugin/protocol/model.h"

namespace varnel::protocol::http {

// The reason phrase HTTP assigns to `status` ("OK", "No Content",
// "Internal Server Error", ...); "" for a status without one.
std::string_view StatusText(int status);

struct WireResult {
  std::string bytes;
  Error error;
};

// Reads `response`'s body to its end and returns the complete bytes to write:
//  - headers: the response's entries with their keys unchanged, "X-Request-Id"
//    set to the one value TransactionID; for status 200 with a non-empty body
//    and neither a "Content-Type" entry nor a non-empty first
//    "Transfer-Encoding" value, "Content-Type" from DetectContentType;
//  - "HTTP/1.1 <status> <reason>", then "Connection: close" unless the
//    "Connection" entry's first value holds the token close, then one line
//    per value in ascending byte order of keys, CR and LF in values replaced
//    by spaces and the value trimmed; keys that are not tokens and the keys
//    Content-Length, Transfer-Encoding and Trailer (in any letter case) are
//    left out; then the empty line and the body.
// Fails, with no bytes, when the status lies outside 100..999 or the body
// cannot be read (the body's error).
WireResult BuildResponse(Response& response);

}  // namespace varnel::protocol::http

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_RESPONSE_WRITER_H_
