// The HTTP server of the plugin protocol: one HTTP/1.x request read from a
// byte stream, one HTTP/1.1 response written to another. In the plugin the
// streams are standard input and output:
//
//   auto server = GetServer(NewFdReader(0, "/dev/stdin"), NewFdWriter(1, "/dev/stdout"));
//   server->RegisterRoutes({&lmiRoute, &uninstallRoute});
//   ReceiveResult r = server->ReceiveRequest();
//   ...
//   Error err = server->SendResponse(response);
//
// One thread uses a server; it reads one request per request stream.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_SERVER_HTTP_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_SERVER_HTTP_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/plugin/protocol/http/fd_stream.h"
#include "common/plugin/protocol/server.h"

namespace varnel::protocol::http {

class serverHTTP final : public Server {
 public:
  serverHTTP(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream);

  // Reads the request head (see request_reader.h for its errors) and matches
  // the percent-decoded path, without query, against the registered templates
  // in registration order: exact, letter case counting. On a match Route is
  // that route and PathParams an empty map; otherwise both stay absent.
  ReceiveResult ReceiveRequest() override;

  // Adds routes after those already registered; null entries are skipped.
  // Each route's Path is taken as its template at this moment.
  void RegisterRoutes(std::vector<const Route*> routes) override;

  // Builds the wire form (see response_writer.h) and writes it with one
  // Write call. Returns the body's read error (nothing written), an invalid
  // status error (nothing written), or the stream's write error.
  Error SendResponse(Response& response) override;

  void SetReqRespStream(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream) override;

 private:
  std::shared_ptr<Reader> reqStream;
  std::shared_ptr<Writer> resStream;
  // The path templates in registration order; absent until the first
  // RegisterRoutes.
  std::optional<std::vector<std::string>> router;
  // The Route that each router entry (by position) stands for.
  std::vector<const Route*> routeMap;
};

// A server over the two streams with no routes.
std::unique_ptr<Server> GetServer(std::shared_ptr<Reader> reqStream, std::shared_ptr<Writer> resStream);

}  // namespace varnel::protocol::http

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_SERVER_HTTP_H_
