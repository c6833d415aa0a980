/*
 * Handles one request per call of Process. Process registers the two routes and reads one request
 * through the server. It sends the matched route handler's response back, or an error response
 * when reading, matching or handling fails. The server is the only path for both input and output,
 * and routes_ must outlive it because the server keeps pointers into that list.
 */
#include "src/listener/listener.h"

#include <optional>
#include <utility>

#include "common/plugin/protocol/http/fd_stream.h"
#include "common/plugin/protocol/http/server_http.h"
#include "common/runtime/logger/logger.h"

namespace varnel::listener {

Error ListenImpl::Process() {
  registerRoutes();
  protocol::Response response = handleRequest();
  Error err = server->SendResponse(response);
  // OnSent runs only after a send that succeeded; when sending fails it is skipped and the send
  // error goes back to the caller as it is.
  if (err == nullptr && response.OnSent) response.OnSent();
  return err;
}

void ListenImpl::registerRoutes() {
  // Each route gets its own instance from getHandlerFunc, held by shared_ptr in its lambda so it
  // lives as long as the route. Each call appends two more routes, so calling this twice registers
  // duplicates.
  auto lmi = std::make_shared<const handler::Impl>(getHandlerFunc());
  auto uninstall = std::make_shared<const handler::Impl>(getHandlerFunc());
  // emplace_back hands back a reference into the list, whose nodes never move, so the pointers
  // passed to RegisterRoutes stay valid.
  protocol::Route& lmiRoute = routes_.emplace_back(
      protocol::Route{std::string(kLMIPath), [lmi](protocol::Request& request) { return lmi->HandleLMI(request); }});
  protocol::Route& uninstallRoute =
      routes_.emplace_back(protocol::Route{std::string(kUninstallPath), [uninstall](protocol::Request& request) {
                                             return uninstall->HandleRemoteUninstall(request);
                                           }});
  server->RegisterRoutes({&lmiRoute, &uninstallRoute});
}

std::string ListenImpl::transactionID(const protocol::Request& request) const {
  std::string id = request.Headers.GetKeyValue("X-Request-Id");
  // An empty header value and a missing header both fall through to the request's TransactionID.
  if (id.empty()) id = request.TransactionID;
  return id;
}

protocol::Response ListenImpl::handleRequest() {
  protocol::ReceiveResult received = server->ReceiveRequest();
  if (received.error != nullptr || !received.request.has_value()) {
    // No error and no request is reported as "EOF", as with empty input; there is no request yet,
    // so the transaction ID is empty.
    Error failure = received.error != nullptr ? received.error : NewError("EOF");
    return createErrorResponse(500, "", failure);
  }
  protocol::Request& request = *received.request;
  const std::string txid = transactionID(request);
  // A null Route means the server matched no registered path.
  if (request.Route == nullptr) {
    return createErrorResponse(500, txid, NewError(std::string(kErrUnsupportedPluginPath)));
  }
  protocol::HandleResult result = request.Route->Handle(request);
  // A handler error wins: any response returned beside it is dropped.
  if (result.error == nullptr) return std::move(result.response);
  return createErrorResponse(500, txid, result.error);
}

protocol::Response ListenImpl::createErrorResponse(protocol::ResponseStatus status, const std::string& transactionID,
                                                   const Error& error) {
  // The status goes in as text: it is printed as a decimal number under %s.
  log->Error(transactionID, "", "Unable to handle request; status %s and %+v", std::to_string(status), error);
  protocol::Response response = protocol::NewResponse();
  // This Content-Type is not what goes out: SetError replaces it, because error responses carry
  // "text/plain".
  response.Headers.SetKeyValue("Content-Type", "text/json");
  response.Headers.SetKeyValue("X-Request-Id", transactionID);
  response.TransactionID = transactionID;
  response.SetError(status, error);
  return response;
}

ListenImpl GetListener() {
  ListenImpl listener;
  listener.server = protocol::http::GetServer(protocol::http::NewFdReader(0, "/dev/stdin"),
                                              protocol::http::NewFdWriter(1, "/dev/stdout"));
  listener.log = logger::Get();
  listener.configService = conf::GetService();
  return listener;
}

}  // namespace varnel::listener
