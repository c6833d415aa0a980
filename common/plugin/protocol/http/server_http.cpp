/*
 * Implements the plugin Server over one request stream and one response stream. ReceiveRequest
 * parses a request and looks up its route, and SendResponse hands the built bytes to the writer.
 * router and routeMap are parallel lists filled by RegisterRoutes, so the position where a
 * template matches also picks the Route.
 */
#include "common/plugin/protocol/http/server_http.h"

#include <utility>

#include "common/plugin/protocol/http/request_reader.h"
#include "common/plugin/protocol/http/response_writer.h"

namespace varnel::protocol::http {

serverHTTP::serverHTTP(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream)
    : reqStream(std::move(reqStream)), resStream(std::move(resStream)) {}

void serverHTTP::SetReqRespStream(std::shared_ptr<Reader> req, std::shared_ptr<Writer> res) {
  reqStream = std::move(req);
  resStream = std::move(res);
}

void serverHTTP::RegisterRoutes(std::vector<const Route*> routes) {
  // router is created on the first call even for an empty list, which turns on matching for later
  // requests.
  if (!router) {
    router.emplace();
    router->reserve(routes.size());
    routeMap.reserve(routes.size());
  }
  for (const Route* route : routes) {
    // Skipping a null in both lists keeps their positions aligned.
    if (route == nullptr) continue;
    router->push_back(route->Path);
    routeMap.push_back(route);
  }
}

ReceiveResult serverHTTP::ReceiveRequest() {
  if (!reqStream) return {std::nullopt, NewError("no request stream")};
  ReadRequestResult read = ReadRequest(reqStream);
  if (read.error) return {std::nullopt, std::move(read.error)};
  ParsedRequest& parsed = *read.request;

  Request req = NewRequest();
  req.Path = std::move(parsed.path);
  req.Headers = std::move(parsed.headers);
  req.Body = std::move(parsed.body);
  if (router) {
    for (std::size_t i = 0; i < router->size(); ++i) {
      // Linear scan, so the earliest registered equal template wins.
      if ((*router)[i] == parsed.routePath) {
        req.Route = routeMap[i];
        req.PathParams.emplace();
        break;
      }
    }
  }
  return {std::move(req), nullptr};
}

Error serverHTTP::SendResponse(Response& response) {
  // Built before the stream is checked, so the body is read and status errors take precedence even
  // with no stream.
  WireResult wire = BuildResponse(response);
  if (wire.error) return wire.error;
  if (!resStream) return NewError("no response stream");
  return resStream->Write(wire.bytes);
}

std::unique_ptr<Server> GetServer(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream) {
  return std::make_unique<serverHTTP>(std::move(reqStream), std::move(resStream));
}

}  // namespace varnel::protocol::http
