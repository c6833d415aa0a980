/*
 * Tests request parsing and routing on a fixture server holding the two plugin routes, reusing it
 * across requests by swapping its streams. It then runs a full exchange and the descriptor error
 * paths over real pipes, the way the plugin uses descriptors. The errors there carry the names
 * given to the reader and writer.
 */
#include "common/plugin/protocol/http/server_http.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "common/plugin/protocol/http/test_streams.h"

namespace varnel::protocol::http {
namespace {

class ServerHTTPTest : public ::testing::Test {
 protected:
  // Receives `request` on a server that has the two plugin routes.
  ReceiveResult receive(const std::string& request) {
    // Swapping streams lets one server, with its routes registered once, read a fresh request on
    // each call.
    server_->SetReqRespStream(NewStringReader(request), out_);
    return server_->ReceiveRequest();
  }
  const Route* routeOf(const std::string& request) {
    ReceiveResult r = receive(request);
    EXPECT_EQ(r.error, nullptr) << r.error->Error();
    // Yields null when the request failed, so a routing check does not dereference an absent
    // request.
    return r.request ? r.request->Route : nullptr;
  }

  Route lmi_{"/remoteaccess/lmi", nullptr};
  Route uninstall_{"/remoteaccess/uninstall", nullptr};
  std::shared_ptr<StringWriter> out_ = std::make_shared<StringWriter>();
  std::unique_ptr<Server> server_ = [this] {
    std::unique_ptr<Server> s = GetServer(nullptr, out_);
    s->RegisterRoutes({&lmi_, &uninstall_});
    return s;
  }();
};

TEST_F(ServerHTTPTest, RequestIsBuiltAndRouted) {
  ReceiveResult r = receive(
      "POST /remoteaccess/lmi?x=1 HTTP/1.1\r\nx-request-id: a\r\nX-Request-Id: b\r\n"
      "Content-Length: 4\r\n\r\nbody");
  ASSERT_EQ(r.error, nullptr);
  Request& req = *r.request;
  EXPECT_EQ(req.Route, &lmi_);
  ASSERT_TRUE(req.PathParams.has_value());
  EXPECT_TRUE(req.PathParams->empty());
  // Path keeps the query as sent, while routing matched the path without it.
  EXPECT_EQ(req.Path, "/remoteaccess/lmi?x=1");
  EXPECT_TRUE(req.Params.empty());
  EXPECT_EQ(req.TransactionID, "");
  // Both differently cased lines come back for X-Request-Id, in the order they arrived.
  EXPECT_EQ(req.Headers.GetKeyValues("X-Request-Id"), (std::vector<std::string>{"a", "b"}));
  ASSERT_NE(req.Body, nullptr);
  EXPECT_EQ(ReadAll(*req.Body).data, "body");
}

TEST_F(ServerHTTPTest, PathMatchingIsExact) {
  struct Case {
    const char* request;
    const Route* want;
  } cases[] = {
      {"GET /remoteaccess/uninstall HTTP/1.1\r\n\r\n", &uninstall_},
      {"FROB /remoteaccess/lmi HTTP/1.0\r\n\r\n", &lmi_},
      {"PUT /remoteaccess/%6Cmi HTTP/1.1\r\n\r\n", &lmi_},
      {"GET http://agent/remoteaccess/uninstall?q=1 HTTP/1.1\r\n\r\n", &uninstall_},
      {"GET /remoteaccess/lmi/ HTTP/1.1\r\n\r\n", nullptr},
      {"GET /RemoteAccess/lmi HTTP/1.1\r\n\r\n", nullptr},
      {"GET /remoteaccess/lmi%2F HTTP/1.1\r\n\r\n", nullptr},
      {"GET /remoteaccess/other HTTP/1.1\r\n\r\n", nullptr},
  };
  // Method and version do not matter, and a percent-encoded letter or an absolute-form target with
  // a query still matches. A trailing slash, other letter case or an encoded slash does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ReceiveResult r = receive(c.request);
    ASSERT_EQ(r.error, nullptr);
    EXPECT_EQ(r.request->Route, c.want);
    EXPECT_EQ(r.request->PathParams.has_value(), c.want != nullptr);
  }
}

TEST_F(ServerHTTPTest, RoutesAddUpInRegistrationOrder) {
  Route shadow{"/remoteaccess/lmi", nullptr};
  Route extra{"/extra", nullptr};
  // The null entry is skipped, so extra still pairs with its own template.
  server_->RegisterRoutes({&shadow, nullptr, &extra});
  EXPECT_EQ(routeOf("GET /remoteaccess/lmi HTTP/1.1\r\n\r\n"), &lmi_);  // the first one wins
  EXPECT_EQ(routeOf("GET /extra HTTP/1.1\r\n\r\n"), &extra);
}

TEST_F(ServerHTTPTest, UnroutedAndUnreadableRequests) {
  std::unique_ptr<Server> bare = GetServer(NewStringReader("GET /remoteaccess/lmi HTTP/1.1\r\n\r\n"), out_);
  ReceiveResult r = bare->ReceiveRequest();
  ASSERT_EQ(r.error, nullptr);  // no routes ever registered: not an error
  EXPECT_EQ(r.request->Route, nullptr);
  EXPECT_FALSE(r.request->PathParams.has_value());

  ReceiveResult empty = receive("");
  ASSERT_NE(empty.error, nullptr);
  // An empty stream fails in the reader with EOF and yields no request.
  EXPECT_EQ(empty.error->Error(), "EOF");
  EXPECT_FALSE(empty.request.has_value());
}

// The plugin's own set-up: descriptors, as standard input and output are.
TEST(ServerHTTPFdTest, ExchangeOverPipes) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::string request = "GET /remoteaccess/lmi HTTP/1.0\r\nX-Request-Id: tx\r\n\r\n";
  ASSERT_EQ(write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // Closing the write end lets the reader see the end of the stream after the head.
  close(in[1]);

  Route lmi{"/remoteaccess/lmi", nullptr};
  std::unique_ptr<Server> server = GetServer(NewFdReader(in[0], "/dev/stdin"), NewFdWriter(out[1], "/dev/stdout"));
  server->RegisterRoutes({&lmi});
  ReceiveResult r = server->ReceiveRequest();
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.request->Route, &lmi);

  Response resp = NewResponse();
  resp.Status = 204;
  resp.TransactionID = r.request->Headers.GetKeyValue("X-Request-Id");
  ASSERT_EQ(server->SendResponse(resp), nullptr);
  close(out[1]);
  char buf[256];
  // The single Write put the whole response into the pipe, so one read of up to 256 bytes collects
  // it.
  ssize_t n = read(out[0], buf, sizeof buf);
  // An HTTP/1.0 request still gets an HTTP/1.1 response.
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: tx\r\n\r\n");
  close(in[0]);
  close(out[0]);
}

TEST(ServerHTTPFdTest, ClosedOutputIsAnError) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE instead of ending
  // the process; the old action is restored at the end.
  sigaction(SIGPIPE, &ignore, &old);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Closing the read end leaves the pipe with no reader.
  close(out[0]);
  std::unique_ptr<Server> server = GetServer(nullptr, NewFdWriter(out[1], "/dev/stdout"));
  Response resp = NewResponse();
  Error err = server->SendResponse(resp);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "write /dev/stdout: broken pipe");
  close(out[1]);
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(ServerHTTPFdTest, ReadErrorOfTheDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Reading the write end of a pipe fails with EBADF.
  std::unique_ptr<Server> server = GetServer(NewFdReader(fds[1], "/dev/stdin"), nullptr);
  ReceiveResult r = server->ReceiveRequest();
  ASSERT_NE(r.error, nullptr);
  // The message carries the name given to the reader, not the descriptor number.
  EXPECT_EQ(r.error->Error(), "read /dev/stdin: bad file descriptor");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace varnel::protocol::http
