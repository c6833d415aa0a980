/*
 * Drives ListenImpl through the real HTTP server over in-memory streams, or through fakeServer to
 * reach paths the wire cannot. The fixture swaps the handler factory and handler::waitFunc, so the
 * handlers run over a fixed config and fakeDetector, and every wait is recorded instead of slept.
 * Each case checks the exact response bytes, the captured log lines, and how many waits happened,
 * which shows whether a handler ran.
 */
#include "src/listener/listener.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/exception/exception.h"
#include "common/plugin/protocol/http/server_http.h"
#include "common/plugin/protocol/stream.h"
#include "common/runtime/logger/test_support.h"
#include "common/runtime/util/swap_guard.h"
#include "src/conf/test_support.h"

namespace varnel::listener {
namespace {

// Put into the handlers' config and echoed back as the Halvane-Plugin-Broker-Path header of every
// routed response.
constexpr char kBroker[] = "/agent/remote-access/relvo";
constexpr char kZeroReport[] =
    R"({"status":200,"detail":"Success","msgLMI":{"remoteAccessHostID":0,"oslmi":0,"osSpec":0,)"
    R"("timeZoneIndex":0,"currentPort":0,"installedBuild":"","licenseType":0,"productBuild":0,"productType":0,)"
    R"("productVersion":"","installedVersion":"","license":""},"msgRelvo":{"sessionID":"","thumbPrint":""}})";

// Reports `changed` as the checksum comparison result, with no error. This decides whether
// uninstall answers with the report (changed) or with 204 (unchanged).
class fakeDetector final : public checksum::Handler {
 public:
  std::pair<bool, Error> ValidateDataChanged(const remoteAccess::KafkaMessage&) const override {
    return {changed, nullptr};
  }
  bool changed = false;
};

// A writer whose every write fails, like a pipe the agent has closed.
class brokenWriter final : public protocol::Writer {
 public:
  // Returns the same Error object every time, so the test can compare Process's result to it by
  // identity.
  Error Write(std::string_view) override { return failure; }
  Error failure = NewError("write /dev/stdout: broken pipe");
};

std::string Masked(const std::string& lines) {
  // Replaces the line number after listener/listener.cpp with "L", so the expected log lines do
  // not depend on where the logging call sits.
  static const std::regex line(R"(( listener/listener\.cpp):\d+:)");
  return std::regex_replace(lines, line, "$1:L:");
}

// Runs the real HTTP server over memory streams, with handlers over fakes
// (a blank thumbprint, so the report is the zero report stamped "Success").
class ListenerTest : public logger::testing::LoggerTest {
 protected:
  ListenImpl MakeListener(std::string input) {
    logger::Config lc;
    lc.Name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The logger is made once, named after the running test, and then reused, so every listener in
    // a test writes to the same captured log.
    if (log_ == nullptr) log_ = Make(lc);
    ListenImpl l;
    // The server binds whatever output_ holds now, so a case must replace output_ before calling
    // Exchange to see only its own bytes.
    l.server = protocol::http::GetServer(protocol::NewStringReader(std::move(input)), output_);
    l.log = log_;
    return l;
  }

  std::string Exchange(std::string input) {
    ListenImpl l = MakeListener(std::move(input));
    // Process returns nullptr even when an error response was sent; only a failed send makes it
    // non-null.
    EXPECT_EQ(l.Process(), nullptr);
    return output_->data();
  }

  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<protocol::StringWriter> output_ = std::make_shared<protocol::StringWriter>();
  std::shared_ptr<fakeDetector> detector_ = std::make_shared<fakeDetector>();
  // One entry per wait a handler asks for; an empty list shows that no handler ran.
  std::vector<std::chrono::nanoseconds> waits_;
  util::SwapGuard<std::function<void(std::chrono::nanoseconds)>> wait_{
      handler::waitFunc, [this](std::chrono::nanoseconds d) { waits_.push_back(d); }};
  util::SwapGuard<std::function<handler::Impl()>> handlers_{
      getHandlerFunc, [this] {
        conf::Config config;
        config.BrokerPath = kBroker;
        handler::Impl impl;
        impl.log = log_;
        impl.config = std::make_shared<conf::testdata::FixedService>(config);
        impl.ChecksumHandler = detector_;
        return impl;
      }};
};

TEST_F(ListenerTest, RoutesReachTheirHandlersWhateverTheMethod) {
  struct Case {
    std::string request;
    bool changed;
    std::string response;
  };
  const std::string headers =
      "Connection: close\r\nContent-Type: text/json\r\nHalvane-Plugin-Broker-Path: " + std::string(kBroker) +
      "\r\nX-Request-Id: ";
  // Method and query string are ignored. With two request-ID headers the first wins whatever its
  // case (t2, not t3). Uninstall answers with the report when the checksum changed, and with 204
  // and an empty X-Request-Id when it did not and no ID was sent.
  const Case cases[] = {
      {"POST /remoteaccess/lmi HTTP/1.1\r\nX-Request-Id: t1\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\n" + headers + "t1\r\n\r\n" + kZeroReport},
      {"GET /remoteaccess/lmi?x=1 HTTP/1.0\r\nx-request-id: t2\r\nX-Request-Id: t3\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\n" + headers + "t2\r\n\r\n" + kZeroReport},
      {"PUT /remoteaccess/uninstall HTTP/1.1\r\nX-Request-Id: t4\r\n\r\n", true,
       "HTTP/1.1 200 OK\r\n" + headers + "t4\r\n\r\n" + kZeroReport},
      {"POST /remoteaccess/uninstall HTTP/1.1\r\n\r\n", false, "HTTP/1.1 204 No Content\r\n" + headers + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    output_ = std::make_shared<protocol::StringWriter>();
    // Set before Exchange because the handlers read the shared detector when they run.
    detector_->changed = c.changed;
    waits_.clear();
    EXPECT_EQ(Exchange(c.request), c.response);
    EXPECT_EQ(waits_.size(), 1u);
    // A request that succeeds logs nothing.
    EXPECT_EQ(memory_->Contents(), "");
  }
}

TEST_F(ListenerTest, FailuresBecomeErrorResponsesWithOneErrorLine) {
  struct Case {
    std::string request;
    std::string response;
    std::string line;
  };
  // The fixed prefix each captured line starts with; the transaction ID follows it, or an empty
  // field when none was known.
  const std::string head = "2024/03/05 14:07:09.042117 edge-node-4 VARNEL ";
  const Case cases[] = {
      {"POST /remoteaccess/other HTTP/1.1\r\nX-Request-Id: t5\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
       "Halvane-Plugin-Error-Code: ErrUnsupportedPluginPath\r\nX-Request-Id: t5\r\n\r\nErrUnsupportedPluginPath",
       head +
           "t5 listener/listener.cpp:L: ERROR   Unable to handle request; status 500 and ErrUnsupportedPluginPath\n"},
      // Matching is exact: a trailing slash or other letter case is another path.
      {"POST /remoteaccess/lmi/ HTTP/1.1\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
       "Halvane-Plugin-Error-Code: ErrUnsupportedPluginPath\r\nX-Request-Id: \r\n\r\nErrUnsupportedPluginPath",
       head + " listener/listener.cpp:L: ERROR   Unable to handle request; status 500 and ErrUnsupportedPluginPath\n"},
      {"",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
       "Halvane-Plugin-Error-Code: EOF\r\nX-Request-Id: \r\n\r\nEOF",
       head + " listener/listener.cpp:L: ERROR   Unable to handle request; status 500 and EOF\n"},
      // Ill-formed heads never reach a route, even when their path is one.
      {"GET /remoteaccess/lmi HTTP/1.1\r\nHost: a\r\nhost: b\r\nX-Request-Id: t6\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
       "Halvane-Plugin-Error-Code: malformed HTTP request: too many Host headers\r\nX-Request-Id: \r\n\r\n"
       "malformed HTTP request: too many Host headers",
       head + " listener/listener.cpp:L: ERROR   Unable to handle request; status 500 and malformed HTTP request: "
              "too many Host headers\n"},
      {"GET http://h:80%2Fremoteaccess/lmi HTTP/1.1\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
       "Halvane-Plugin-Error-Code: malformed HTTP request target \"http://h:80%2Fremoteaccess/lmi\"\r\n"
       "X-Request-Id: \r\n\r\nmalformed HTTP request target \"http://h:80%2Fremoteaccess/lmi\"",
       head + " listener/listener.cpp:L: ERROR   Unable to handle request; status 500 and malformed HTTP request "
              "target \"http://h:80%2Fremoteaccess/lmi\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    output_ = std::make_shared<protocol::StringWriter>();
    // Cleared per case, so each case must produce exactly one error line.
    memory_->Clear();
    waits_.clear();
    EXPECT_EQ(Exchange(c.request), c.response);
    EXPECT_EQ(Masked(memory_->Contents()), c.line);
    EXPECT_TRUE(waits_.empty());  // no handler ran
  }
}

TEST_F(ListenerTest, AnUnreadableHeadIsAnsweredWithTheReadersError) {
  // Only the prefix is checked, since the reader's exact message follows it.
  std::string out = Exchange("NONSENSE\r\n\r\n");
  EXPECT_TRUE(
      out.starts_with("HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                      "Halvane-Plugin-Error-Code: malformed HTTP request"))
      << out;
  EXPECT_NE(
      Masked(memory_->Contents()).find(" ERROR   Unable to handle request; status 500 and malformed HTTP request"),
      std::string::npos)
      << memory_->Contents();
}

// A server that hands out one prepared request and keeps what it is sent.
class fakeServer final : public protocol::Server {
 public:
  // Hands out the prepared result by moving it out, so it serves one request.
  protocol::ReceiveResult ReceiveRequest() override { return std::move(next); }
  void RegisterRoutes(std::vector<const protocol::Route*> routes) override {
    registered.insert(registered.end(), routes.begin(), routes.end());
  }
  Error SendResponse(protocol::Response& response) override {
    // Keeps the response so the test can inspect it.
    sent = std::move(response);
    return nullptr;
  }
  void SetReqRespStream(std::shared_ptr<protocol::Reader>, std::shared_ptr<protocol::Writer>) override {}

  protocol::ReceiveResult next;
  std::vector<const protocol::Route*> registered;
  protocol::Response sent;
};

TEST_F(ListenerTest, AHandlerErrorDropsItsResponseAndIsAnsweredInDetail) {
  // The logger comes from MakeListener and the real server is then replaced. Setting request.Route
  // directly skips route matching, so the handler error path is reached with a response and an
  // error at once.
  ListenImpl l = MakeListener("");
  auto server = std::make_shared<fakeServer>();
  l.server = server;
  protocol::Route failing{
      "/x", [](protocol::Request&) {
        protocol::Response dropped = protocol::NewResponse();
        dropped.Body = protocol::NewStringReader("dropped");
        return protocol::HandleResult{std::move(dropped), exception::New("ErrHandler", NewError("inner cause"))};
      }};
  protocol::Request request = protocol::NewRequest();
  request.Headers.SetKeyValue("X-Request-Id", "t6");
  request.Route = &failing;
  server->next.request = std::move(request);

  protocol::Response r = l.handleRequest();
  EXPECT_EQ(r.Status, 500);
  EXPECT_EQ(r.TransactionID, "t6");
  EXPECT_EQ(r.Headers.GetKeyValue("Halvane-Plugin-Error-Code"), "ErrHandler");
  EXPECT_EQ(r.Headers.GetKeyValue("Content-Type"), "text/plain");
  EXPECT_EQ(r.Headers.GetKeyValue("X-Request-Id"), "t6");
  std::string body = protocol::ReadAll(*r.Body).data;
  // The body is the error's detailed form: its message, tab-indented frames, and finally the
  // wrapped cause.
  EXPECT_TRUE(body.starts_with("ErrHandler\n\t\t")) << body;  // the detailed form with its frames
  EXPECT_TRUE(body.ends_with("\ninner cause\n")) << body;
  // The response returned beside the error is not sent.
  EXPECT_EQ(body.find("dropped"), std::string::npos);
  EXPECT_TRUE(Masked(memory_->Contents())
                  .starts_with("2024/03/05 14:07:09.042117 edge-node-4 VARNEL t6 listener/listener.cpp:L: ERROR   "
                               "Unable to handle request; status 500 and ErrHandler\n\t\t"))
      << memory_->Contents();
}

TEST_F(ListenerTest, ProcessRegistersBothRoutesInOrderAndReturnsTheSendError) {
  ListenImpl l = MakeListener("POST /remoteaccess/other HTTP/1.1\r\n\r\n");
  auto broken = std::make_shared<brokenWriter>();
  // Replaces both streams of the real server: the request still names an unregistered path, and
  // every write fails.
  l.server->SetReqRespStream(protocol::NewStringReader("POST /remoteaccess/other HTTP/1.1\r\n\r\n"), broken);
  memory_->Clear();
  Error err = l.Process();
  // The error response was built and logged, and the failed send comes back as the same object.
  EXPECT_EQ(err, broken->failure);  // unchanged
  // Only the unregistered-path line; the send failure is left to start-up.
  EXPECT_EQ(Masked(memory_->Contents()),
            "2024/03/05 14:07:09.042117 edge-node-4 VARNEL  listener/listener.cpp:L: ERROR   Unable to handle "
            "request; status 500 and ErrUnsupportedPluginPath\n");

  auto server = std::make_shared<fakeServer>();
  l.server = server;
  // A fresh fakeServer sees only this call's two routes, even though l already holds the two from
  // Process.
  l.registerRoutes();
  ASSERT_EQ(server->registered.size(), 2u);
  EXPECT_EQ(server->registered[0]->Path, "/remoteaccess/lmi");
  EXPECT_EQ(server->registered[1]->Path, "/remoteaccess/uninstall");
}

}  // namespace
}  // namespace varnel::listener
