/*
 * Checks the exact bytes SendResponse writes through a server over an in-memory StringWriter, and
 * StatusText's phrases. Each case builds a fresh Response from NewResponse, sets only the fields
 * under test and compares the whole output. A change to line order, spacing or header filtering
 * therefore shows as a full-string mismatch. The failure tests check that an error leaves the
 * stream empty and that the response goes out in a single Write.
 */
#include "common/plugin/protocol/http/response_writer.h"

#include <gtest/gtest.h>

#include "common/plugin/protocol/http/server_http.h"
#include "common/plugin/protocol/http/test_streams.h"

namespace varnel::protocol::http {
namespace {

using testing::pieceReader;

// Sends `response` through a server over a memory writer; returns the bytes
// written and the send error.
std::pair<std::string, Error> send(Response& response) {
  auto out = std::make_shared<StringWriter>();
  // No request stream is given, since these tests only send and SendResponse uses just the writer.
  std::unique_ptr<Server> server = GetServer(nullptr, out);
  Error err = server->SendResponse(response);
  return {out->data(), err};
}

std::string sent(Response& response) {
  auto [bytes, err] = send(response);
  // The error text is added to the failure message; the bytes are still returned, so the caller's
  // comparison reports them too.
  EXPECT_EQ(err, nullptr) << err->Error();
  return bytes;
}

// The shape of the handlers' responses.
Response reportResponse(ResponseStatus status, std::unique_ptr<Reader> body) {
  Response r = NewResponse();
  r.Status = status;
  r.TransactionID = "tx-1";
  // BuildResponse overwrites this entry with TransactionID, which here holds the same value.
  r.Headers.SetKeyValue("X-Request-Id", "tx-1");
  // An explicit Content-Type keeps the 200 report from being sniffed.
  r.Headers.SetKeyValue("Content-Type", "text/json");
  r.Headers.SetKeyValue("Halvane-Plugin-Broker-Path", "/broker/path");
  r.Body = std::move(body);
  return r;
}

TEST(SendResponseTest, CompleteResponsesOfTheSystem) {
  Response report = reportResponse(200, NewStringReader(R"({"status":200})"));
  EXPECT_EQ(sent(report),
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "Content-Type: text/json\r\n"
            "Halvane-Plugin-Broker-Path: /broker/path\r\n"
            "X-Request-Id: tx-1\r\n"
            "\r\n"
            R"({"status":200})");

  // Status 204 without a body: no sniffing and nothing after the empty line, while the handler's
  // headers are still written.
  Response nothing = reportResponse(204, nullptr);
  EXPECT_EQ(sent(nothing),
            "HTTP/1.1 204 No Content\r\n"
            "Connection: close\r\n"
            "Content-Type: text/json\r\n"
            "Halvane-Plugin-Broker-Path: /broker/path\r\n"
            "X-Request-Id: tx-1\r\n"
            "\r\n");

  // The listener's answer for an unregistered path.
  Response unsupported = NewResponse();
  unsupported.Headers.SetKeyValue("Content-Type", "text/json");
  unsupported.Headers.SetKeyValue("X-Request-Id", "tx-1");
  unsupported.TransactionID = "tx-1";
  // As the expected bytes show, SetError gives a text/plain body holding the error name and adds a
  // Halvane-Plugin-Error-Code header, replacing the earlier Content-Type.
  unsupported.SetError(500, NewError("ErrUnsupportedPluginPath"));
  EXPECT_EQ(sent(unsupported),
            "HTTP/1.1 500 Internal Server Error\r\n"
            "Connection: close\r\n"
            "Content-Type: text/plain\r\n"
            "Halvane-Plugin-Error-Code: ErrUnsupportedPluginPath\r\n"
            "X-Request-Id: tx-1\r\n"
            "\r\n"
            "ErrUnsupportedPluginPath");
}

TEST(SendResponseTest, SetErrorOnTheWire) {
  struct Case {
    const char* name;
    std::unique_ptr<Reader> formerBody;
    Error error;
    std::string want;
  } cases[] = {
      {"former body in Base64", NewStringReader("abc"), NewError("ErrX"),
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
       "Halvane-Plugin-Error-Code: ErrX\r\nX-Request-Id: t\r\n\r\n"
       "ErrX\nContent (Base64 Encoded):\nYWJj"},
      {"present but empty former body", NewStringReader(""), NewError("ErrX"),
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
       "Halvane-Plugin-Error-Code: ErrX\r\nX-Request-Id: t\r\n\r\n"
       "ErrX\nContent (Base64 Encoded):\n"},
      {"no error: only status and code header", NewStringReader("{}"), nullptr,
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/json\r\n"
       "Halvane-Plugin-Error-Code: Halvane-Plugin-Error-Code\r\nX-Request-Id: t\r\n\r\n{}"},
  };
  // The expected bytes show SetError appending a former body, even an empty one, in Base64 after
  // the error name; with a null error the Content-Type and body stay as they were.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = NewResponse();
    r.TransactionID = "t";
    r.Headers.SetKeyValue("Content-Type", "text/json");
    r.Body = std::move(c.formerBody);
    r.SetError(500, c.error);
    EXPECT_EQ(sent(r), c.want);
  }
}

// In the byte-order case the upper-case keys A- and B sort before X-Request-Id and the lower-case
// b after it, because the map compares raw bytes.
TEST(SendResponseTest, HeaderLines) {
  struct Case {
    const char* name;
    Headers headers;
    std::string transactionID;
    ResponseStatus status;
    std::string want;
  } cases[] = {
      {"empty transaction ID replaces the handler's own",
       {{"X-Request-Id", {"mine"}}},
       "",
       204,
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: \r\n\r\n"},
      {"lower-case key written as is",
       {{"content-type", {"text/json"}}},
       "t",
       204,
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: t\r\ncontent-type: text/json\r\n\r\n"},
      {"each CR and LF in a value becomes a space, value trimmed",
       {{"A", {"one\ntwo", "\r\n  x\r\ny \t\n"}}},
       "t",
       204,
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nA: one two\r\nA: x  y\r\nX-Request-Id: t\r\n\r\n"},
      {"byte order of keys, one line per value, empty list writes nothing",
       {{"b", {"1"}}, {"B", {"2", "3"}}, {"A-", {"4"}}, {"Empty", {}}},
       "t",
       204,
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nA-: 4\r\nB: 2\r\nB: 3\r\nX-Request-Id: t\r\nb: 1\r\n\r\n"},
      {"invalid names and framing fields dropped",
       {{"Bad Name", {"v"}},
        {"", {"v"}},
        {"X(y)", {"v"}},
        {"Content-Length", {"9"}},
        {"content-length", {"9"}},
        {"Transfer-Encoding", {"chunked"}},
        {"Trailer", {"T"}}},
       "t",
       204,
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: t\r\n\r\n"},
      {"own Connection entry holding close",
       {{"Connection", {"keep-alive, Close"}}},
       "t",
       204,
       "HTTP/1.1 204 No Content\r\nConnection: keep-alive, Close\r\nX-Request-Id: t\r\n\r\n"},
      {"own Connection entry without the token",
       {{"Connection", {"closed"}}},
       "t",
       204,
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nConnection: closed\r\nX-Request-Id: t\r\n\r\n"},
      {"status without a reason phrase", {}, "t", 599, "HTTP/1.1 599 \r\nConnection: close\r\nX-Request-Id: t\r\n\r\n"},
      {"status 200 without body is not sniffed",
       {},
       "t",
       200,
       "HTTP/1.1 200 OK\r\nConnection: close\r\nX-Request-Id: t\r\n\r\n"},
  };
  // Headers are assigned whole, so each case starts from exactly the listed entries; no body is
  // set, so no case is sniffed, the status 200 case included.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = NewResponse();
    r.Headers = c.headers;
    r.TransactionID = c.transactionID;
    r.Status = c.status;
    EXPECT_EQ(sent(r), c.want);
  }
}

TEST(SendResponseTest, ContentTypeIsSniffedOnlyForStatus200WithoutOne) {
  struct Case {
    const char* name;
    Headers headers;
    ResponseStatus status;
    std::string body;
    std::string want;
  } cases[] = {
      {"JSON body",
       {},
       200,
       R"({"a":1})",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "X-Request-Id: t\r\n\r\n{\"a\":1}"},
      {"lower-case key does not count",
       {{"content-type", {"text/json"}}},
       200,
       "<html>",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n"
       "X-Request-Id: t\r\ncontent-type: text/json\r\n\r\n<html>"},
      {"empty entry counts",
       {{"Content-Type", {}}},
       200,
       "x",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nX-Request-Id: t\r\n\r\nx"},
      {"transfer coding suppresses it",
       {{"Transfer-Encoding", {"identity"}}},
       200,
       "x",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nX-Request-Id: t\r\n\r\nx"},
      {"other status",
       {},
       500,
       "x",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nX-Request-Id: t\r\n\r\nx"},
      {"present but empty body", {}, 200, "", "HTTP/1.1 200 OK\r\nConnection: close\r\nX-Request-Id: t\r\n\r\n"},
  };
  // Each case sets a body reader, even an empty one, so in the last case it is the non-empty test
  // that stops sniffing; the detected types come from DetectContentType.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = NewResponse();
    r.Headers = c.headers;
    r.Status = c.status;
    r.TransactionID = "t";
    r.Body = NewStringReader(c.body);
    EXPECT_EQ(sent(r), c.want);
  }
}

TEST(SendResponseTest, FailuresWriteNothing) {
  // A body that fails after some bytes: nothing reaches the stream.
  Response r = NewResponse();
  // This reader yields some bytes before failing; BuildResponse reads the whole body before any
  // write, so the stream stays empty.
  r.Body = std::make_unique<pieceReader>("partial", 3, NewError("body broke"));
  auto [bytes, err] = send(r);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "body broke");
  EXPECT_EQ(bytes, "");

  // Each value falls outside 100..999; with no body set, the status check is the only failure.
  for (ResponseStatus status : {0, 99, 1000, -200}) {
    Response bad = NewResponse();
    bad.Status = status;
    auto [out, statusErr] = send(bad);
    ASSERT_NE(statusErr, nullptr);
    EXPECT_EQ(statusErr->Error(), "invalid response status " + std::to_string(status));
    EXPECT_EQ(out, "");
  }
}

TEST(SendResponseTest, WriteErrorIsReturned) {
  // Fails every write, counting calls and keeping the size of the last one.
  class failingWriter final : public Writer {
   public:
    Error Write(std::string_view data) override {
      ++calls;
      size = data.size();
      return NewError("write /dev/stdout: broken pipe");
    }
    int calls = 0;
    std::size_t size = 0;
  };
  auto out = std::make_shared<failingWriter>();
  std::unique_ptr<Server> server = GetServer(nullptr, out);
  Response r = NewResponse();
  r.Body = NewStringReader("body");
  Error err = server->SendResponse(r);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "write /dev/stdout: broken pipe");
  EXPECT_EQ(out->calls, 1);  // the whole response goes in one write
  // More than the 4 body bytes shows the status line and headers went in the same call.
  EXPECT_GT(out->size, 4u);
}

TEST(StatusTextTest, ReasonPhrases) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(204), "No Content");
  EXPECT_EQ(StatusText(413), "Content Too Large");
  EXPECT_EQ(StatusText(500), "Internal Server Error");
  // 418 has no case in StatusText's switch.
  EXPECT_EQ(StatusText(418), "");
}

}  // namespace
}  // namespace varnel::protocol::http
