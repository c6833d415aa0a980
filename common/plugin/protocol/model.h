// The transport-neutral records of one plugin exchange: the request the agent
// sends, the response the plugin returns, and the routes that connect request
// paths to handlers.
//
// The request listener and the route handlers work with these records only;
// the HTTP server (common/plugin/protocol/http) fills a Request from the
// request stream and writes a Response to the response stream.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_MODEL_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_MODEL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/exception/error.h"
#include "common/plugin/protocol/headers.h"
#include "common/plugin/protocol/stream.h"

namespace varnel::protocol {

// An HTTP status code. The system uses 200, 204 and 500.
using ResponseStatus = std::int32_t;

struct Route;

struct Request {
  // The request target as the server read it: the path with its
  // percent-escapes, then "?" and the query when there was one.
  std::string Path;
  protocol::Headers Headers;
  // The body stream, read on demand; nullptr when the request has none.
  std::unique_ptr<Reader> Body;
  // Query-style parameters; the HTTP server leaves them empty.
  Parameters Params;
  // The registered route that matched Path; nullptr when none matched. The
  // route's owner keeps it alive for the life of the process.
  const protocol::Route* Route = nullptr;
  // Values of the matched template's variables; absent when nothing matched.
  std::optional<std::map<std::string, std::string>> PathParams;
  // The request record's own transaction ID; the HTTP server leaves it empty.
  std::string TransactionID;
};

struct Response {
  protocol::Headers Headers;
  // The body; nullptr means no body (unlike a present, empty stream). The
  // response owns it.
  std::unique_ptr<Reader> Body;
  ResponseStatus Status = 200;
  // Written as the "X-Request-Id" header by the HTTP server.
  std::string TransactionID;
  // Work that must wait until the whole response has been written (the
  // uninstall route records its checksum here); the listener runs it only
  // after a successful send and drops it when the send fails.
  std::function<void()> OnSent;

  // Turns this response into an error response: Status becomes `status` and
  // "Halvane-Plugin-Error-Code" is set. With `error` null that header holds
  // its own name and nothing else changes. Otherwise the header holds
  // error->Error(), "Content-Type" becomes "text/plain", and the body is
  // replaced by the error's detailed text (its "%+v" form when it renders
  // itself, else its message); when there was a body, a line feed,
  // "Content (Base64 Encoded):", a line feed and the former body in standard
  // padded Base64 follow. A failure reading the former body ends the encoded
  // part there (the last group is still completed). Never fails.
  void SetError(ResponseStatus status, const Error& error);
};

// A Request with empty Headers and Params and every other field empty/absent.
Request NewRequest();

// A Response with empty Headers, Status 200, no body and no TransactionID.
Response NewResponse();

// What a route handler returns: a response, or an error (the listener then
// drops the response).
struct HandleResult {
  Response response;
  Error error;
};

// A route handler. It may read (and so consume) the request's body.
using HandleRoute = std::function<HandleResult(Request& request)>;

struct Route {
  // The path template, matched exactly against the request path.
  std::string Path;
  HandleRoute Handle;
};

}  // namespace varnel::protocol

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_MODEL_H_
