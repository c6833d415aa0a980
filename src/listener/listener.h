// The request listener: the remote-access service's front end. Start-up makes
// one listener and calls Process once; it registers the two routes with their
// handlers, receives the one request from standard input, dispatches it, turns
// every failure into an error response, and sends the one response to
// standard output.
//
//   route                        handler
//   "/remoteaccess/lmi"          HandleLMI of a first handler instance
//   "/remoteaccess/uninstall"    HandleRemoteUninstall of a second instance
//
// An unreadable request and an unregistered path are answered with status
// 500, "Halvane-Plugin-Error-Code" holding the error's message and a
// "text/plain" body holding its detailed form, and logged at error level.
#ifndef VARNEL_SRC_LISTENER_LISTENER_H_
#define VARNEL_SRC_LISTENER_LISTENER_H_

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "common/exception/error.h"
#include "common/plugin/protocol/model.h"
#include "common/plugin/protocol/server.h"
#include "common/runtime/logger/log.h"
#include "src/conf/config_service.h"
#include "src/handler/handler.h"

namespace varnel::listener {

inline constexpr std::string_view kLMIPath = "/remoteaccess/lmi";
inline constexpr std::string_view kUninstallPath = "/remoteaccess/uninstall";
inline constexpr std::string_view kErrUnsupportedPluginPath = "ErrUnsupportedPluginPath";

// The handler factory registerRoutes takes its two handler instances from;
// handler::GetHandler unless replaced (tests hand in handlers over fakes).
inline std::function<handler::Impl()> getHandlerFunc = handler::GetHandler;

class ListenImpl {
 public:
  std::shared_ptr<protocol::Server> server;      // over standard input and output
  std::shared_ptr<logger::Log> log;              // the error line of createErrorResponse
  std::shared_ptr<conf::Service> configService;  // carried, not called

  // Registers the routes, handles the request and sends the response.
  // Returns the error of sending it (unchanged, not logged), or nullptr.
  Error Process();

  // Registers "/remoteaccess/lmi" and "/remoteaccess/uninstall", in that
  // order and in one call, each bound to its own handler instance.
  void registerRoutes();

  // Receives and dispatches the request. Always yields a response: the
  // handler's, or an error response (status 500) for an unreadable request,
  // an unregistered path or a handler error.
  protocol::Response handleRequest();

  // The first "X-Request-Id" value of the request; when that is empty or
  // missing, the request's own TransactionID.
  std::string transactionID(const protocol::Request& request) const;

  // Logs "Unable to handle request; status <status> and <error in detail>"
  // at error level with `transactionID`, and returns a response with
  // "X-Request-Id" and TransactionID set to `transactionID`, turned into an
  // error response by SetError(status, error).
  protocol::Response createErrorResponse(protocol::ResponseStatus status, const std::string& transactionID,
                                         const Error& error);

 private:
  // The registered routes; the server refers to them, so they live as long
  // as the listener (a list keeps their addresses when more are added).
  std::list<protocol::Route> routes_;
};

// A listener whose server reads standard input and writes standard output,
// with logger::Get() and conf::GetService().
ListenImpl GetListener();

}  // namespace varnel::listener

#endif  // VARNEL_SRC_LISTENER_LISTENER_H_
