// The interface a transport of the plugin protocol implements: receive one
// request, send one response. The HTTP server over the standard streams
// (common/plugin/protocol/http) is its one implementation.
//
// One thread uses a server, one call after another.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_SERVER_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_SERVER_H_

#include <memory>
#include <optional>
#include <vector>

#include "common/exception/error.h"
#include "common/plugin/protocol/model.h"
#include "common/plugin/protocol/stream.h"

namespace varnel::protocol {

// The outcome of ReceiveRequest: a request, or an error and no request.
struct ReceiveResult {
  std::optional<Request> request;
  Error error;
};

class Server {
 public:
  virtual ~Server() = default;

  // Reads one request from the request stream. Route and PathParams are set
  // when a registered route matches its path; no match is not an error. A
  // request that cannot be read yields the error and no request.
  virtual ReceiveResult ReceiveRequest() = 0;

  // Makes `routes` available for matching, after those of earlier calls;
  // routes are tried in registration order. The server keeps the pointers:
  // the caller keeps the routes alive while the server is used.
  virtual void RegisterRoutes(std::vector<const Route*> routes) = 0;

  // Writes `response` to the response stream, reading its body first. Returns
  // the error of reading the body (nothing is written then) or of writing.
  virtual Error SendResponse(Response& response) = 0;

  // Replaces the stream requests are read from and the one responses are
  // written to.
  virtual void SetReqRespStream(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream) = 0;
};

}  // namespace varnel::protocol

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_SERVER_H_
