/*
 * Checks ReadRequest against tables of request heads and bodies, feeding each input through test
 * streams that hand out bytes in fixed pieces or in scripted entries. The head table compares
 * either the exact error text or the method, paths and header map of the parsed request. Other
 * tests check the parsed version, that a stream's read error is returned as is, how many reads a
 * head takes, that body framing and the repeated end or error behave, and that neither head nor
 * body asks for bytes past its own end.
 */
#include "common/plugin/protocol/http/request_reader.h"

#include <gtest/gtest.h>

#include <map>

#include "common/plugin/protocol/http/test_streams.h"

namespace varnel::protocol::http {
namespace {

using testing::pieceReader;
using testing::scriptReader;
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// One head row: when wantError is empty the request must parse and every want field is compared;
// otherwise only the error text is compared and no request may come back.
struct HeadCase {
  const char* name;
  std::string input;
  std::string wantError;  // "" when the head must be read
  std::string wantMethod = "";
  std::string wantPath = "";
  std::string wantRoutePath = "";
  // Compared as a whole map, so a success row that leaves this out expects no header fields at
  // all.
  HeaderMap wantHeaders = {};
};

// As long as the bound on its own, so with the request line, the field name and the line ends
// added, the head is sure to exceed kMaxHeadBytes.
const std::string kLongValue(kMaxHeadBytes, 'a');

// Rows fill HeadCase by position; the first group parses and the rest must fail with the given
// text. In the empty-name row the line ": no name" is dropped, so it is absent from the expected
// headers.
std::vector<HeadCase> headCases() {
  return {
      {"origin form with query and repeated lower-case field",
       "POST /remoteaccess/lmi?x=1 HTTP/1.1\r\nHost: h\r\nx-request-id: a\r\nX-REQUEST-ID: b\r\n\r\n",
       "",
       "POST",
       "/remoteaccess/lmi?x=1",
       "/remoteaccess/lmi",
       {{"Host", {"h"}}, {"X-Request-Id", {"a", "b"}}}},
      {"bare line feeds and HTTP/1.0, no Host",
       "GET /a HTTP/1.0\ncontent-TYPE: v\n\n",
       "",
       "GET",
       "/a",
       "/a",
       {{"Content-Type", {"v"}}}},
      {"folded lines joined by one space",
       "GET / HTTP/1.1\r\nX-Fold: one \r\n   two  \r\n\tthree\r\nNext: n\r\n\r\n",
       "",
       "GET",
       "/",
       "/",
       {{"X-Fold", {"one two three"}}, {"Next", {"n"}}}},
      {"absolute form keeps scheme and authority", "GET HTTP://Example.com:8080/remoteaccess/lmi?q HTTP/1.1\r\n\r\n",
       "", "GET", "http://Example.com:8080/remoteaccess/lmi?q", "/remoteaccess/lmi"},
      {"percent escapes kept in Path, decoded for routing", "GET /remote%61ccess/a%2Fb?x=%20 HTTP/1.1\r\n\r\n", "",
       "GET", "/remote%61ccess/a%2Fb?x=%20", "/remoteaccess/a/b"},
      {"empty query kept", "GET /a? HTTP/1.1\r\n\r\n", "", "GET", "/a?", "/a"},
      {"unknown method token", "FROB /x HTTP/1.1\r\n\r\n", "", "FROB", "/x", "/x"},
      {"asterisk form", "OPTIONS * HTTP/1.1\r\n\r\n", "", "OPTIONS", "*", "*"},
      {"authority form for CONNECT", "CONNECT example.com:443 HTTP/1.1\r\n\r\n", "", "CONNECT", "example.com:443", ""},
      {"absolute form with userinfo, empty port and no path", "GET http://u@h: HTTP/1.1\r\n\r\n", "", "GET",
       "http://u@h:", ""},
      {"absolute form of another scheme needs no host", "GET urn:a/b HTTP/1.1\r\n\r\n", "", "GET", "urn:a/b", "a/b"},
      {"one Host field in any letter case, IPv6 literal with port",
       "GET / HTTP/1.1\r\nhOST: [::1]:8080\r\n\r\n",
       "",
       "GET",
       "/",
       "/",
       {{"Host", {"[::1]:8080"}}}},
      {"empty Host value", "GET / HTTP/1.1\r\nHost:\r\n\r\n", "", "GET", "/", "/", {{"Host", {""}}}},
      {"names holding a space stay as received",
       "GET / HTTP/1.1\r\nbad name: v1\r\nx-key : v2\r\n\r\n",
       "",
       "GET",
       "/",
       "/",
       {{"bad name", {"v1"}}, {"x-key ", {"v2"}}}},
      {"values trimmed, empty value and empty name",
       "GET / HTTP/1.1\r\nX:  \t v w \t \r\nEmpty:\r\n: no name\r\nUtf8: \xC3\xA4\r\n\r\n",
       "",
       "GET",
       "/",
       "/",
       {{"X", {"v w"}}, {"Empty", {""}}, {"Utf8", {"\xC3\xA4"}}}},

      {"empty stream", "", "EOF"},
      {"cut inside the request line", "GET / HT", "unexpected EOF"},
      {"cut after the request line", "GET / HTTP/1.1\r\n", "unexpected EOF"},
      {"cut inside a field", "GET / HTTP/1.1\r\nHost: x", "unexpected EOF"},
      {"cut before the empty line", "GET / HTTP/1.1\r\nHost: x\r\n", "unexpected EOF"},
      {"empty request line", "\r\nGET / HTTP/1.1\r\n\r\n", "malformed HTTP request \"\""},
      {"request line without version", "GET /\r\n\r\n", "malformed HTTP request \"GET /\""},
      {"double space", "GET  / HTTP/1.1\r\n\r\n", "malformed HTTP version \"/ HTTP/1.1\""},
      {"trailing space", "GET / HTTP/1.1 \r\n\r\n", "malformed HTTP version \"HTTP/1.1 \""},
      {"two-digit version", "GET / HTTP/10.0\r\n\r\n", "malformed HTTP version \"HTTP/10.0\""},
      {"lower-case protocol", "GET / http/1.1\r\n\r\n", "malformed HTTP version \"http/1.1\""},
      {"method with bad byte", "G@T / HTTP/1.1\r\n\r\n", "invalid method \"G@T\""},
      {"empty method", " / HTTP/1.1\r\n\r\n", "invalid method \"\""},
      {"relative target", "GET abc HTTP/1.1\r\n\r\n", "malformed HTTP request target \"abc\""},
      {"bad percent escape", "GET /%zz HTTP/1.1\r\n\r\n", "malformed HTTP request target \"/%zz\""},
      {"fragment in target", "GET /a#b HTTP/1.1\r\n\r\n", "malformed HTTP request target \"/a#b\""},
      // After an authority the path must begin with "/", and the port is
      // digits only: none of these may reach /remoteaccess/lmi.
      {"escaped slash after the port", "GET http://h:80%2Fremoteaccess/lmi HTTP/1.1\r\n\r\n",
       "malformed HTTP request target \"http://h:80%2Fremoteaccess/lmi\""},
      {"port that is not digits", "GET http://h:x/remoteaccess/lmi HTTP/1.1\r\n\r\n",
       "malformed HTTP request target \"http://h:x/remoteaccess/lmi\""},
      {"two ports", "GET http://h:80:90/remoteaccess/lmi HTTP/1.1\r\n\r\n",
       "malformed HTTP request target \"http://h:80:90/remoteaccess/lmi\""},
      {"two userinfo parts", "GET http://u@h@x/remoteaccess/lmi HTTP/1.1\r\n\r\n",
       "malformed HTTP request target \"http://u@h@x/remoteaccess/lmi\""},
      {"http without authority", "GET http:/remoteaccess/lmi HTTP/1.1\r\n\r\n",
       "malformed HTTP request target \"http:/remoteaccess/lmi\""},
      {"http with an empty host", "GET http:///remoteaccess/lmi HTTP/1.1\r\n\r\n",
       "malformed HTTP request target \"http:///remoteaccess/lmi\""},
      {"https with only a port", "GET HTTPS://:443/remoteaccess/lmi HTTP/1.1\r\n\r\n",
       "malformed HTTP request target \"HTTPS://:443/remoteaccess/lmi\""},
      {"two Host lines", "GET /remoteaccess/lmi HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
       "malformed HTTP request: too many Host headers"},
      {"two Host lines in other letter case, same value",
       "GET /remoteaccess/lmi HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", "malformed HTTP request: too many Host headers"},
      {"Host with a port that is not digits", "GET /remoteaccess/lmi HTTP/1.1\r\nHost: h:x\r\n\r\n",
       "malformed HTTP request: invalid Host header \"h:x\""},
      {"Host with userinfo", "GET /remoteaccess/lmi HTTP/1.1\r\nHost: u@h\r\n\r\n",
       "malformed HTTP request: invalid Host header \"u@h\""},
      {"Host with a path", "GET /remoteaccess/lmi HTTP/1.1\r\nHost: h/x\r\n\r\n",
       "malformed HTTP request: invalid Host header \"h/x\""},
      {"Host folded over two lines", "GET /remoteaccess/lmi HTTP/1.1\r\nHost: a\r\n b\r\n\r\n",
       "malformed HTTP request: invalid Host header \"a b\""},
      {"continuation before any field", "GET / HTTP/1.1\r\n X: y\r\n\r\n",
       "malformed MIME header initial line: \" X: y\""},
      {"field without colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", "malformed MIME header: missing colon: \"NoColon\""},
      {"name with a bad byte", "GET / HTTP/1.1\r\nBad@Name: v\r\n\r\n", "malformed MIME header line: \"Bad@Name: v\""},
      {"control byte in value", "GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n", "malformed MIME header line: \"X: a\\x01z\""},
      {"lone carriage return in value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n",
       "malformed MIME header line: \"X: a\\rb\""},
      {"head over the bound", "GET / HTTP/1.1\r\nX: " + kLongValue + "\r\n\r\n",
       "malformed HTTP request: head larger than 1048576 bytes"},
      {"conflicting lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       "malformed HTTP request: conflicting Content-Length values \"5\" and \"6\""},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "malformed HTTP request: invalid Content-Length \"-1\""},
      {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n",
       "malformed HTTP request: invalid Content-Length \"\""},
      {"length over 63 bits", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n",
       "malformed HTTP request: invalid Content-Length \"9223372036854775808\""},
      {"unknown transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       "malformed HTTP request: unsupported Transfer-Encoding \"gzip, chunked\""},
      {"transfer coding in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n",
       "malformed HTTP request: Transfer-Encoding in an HTTP/1.0 request"},
      {"transfer coding given twice",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       "malformed HTTP request: unsupported Transfer-Encoding \"chunked, chunked\""},
  };
}

TEST(RequestReaderTest, HeadTable) {
  // Each case is read whole and in pieces of 1 and 7 bytes, so that lines
  // cross the read buffer's refills.
  for (const HeadCase& c : headCases()) {
    // The largest piece hands every row over in one read except the over-bound row, which is
    // longer than a mebibyte.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      if (piece == 1 && c.input.size() > 100000) continue;  // slow and adds nothing
      // Tags each failure with the row name and the piece size.
      SCOPED_TRACE(std::string(c.name) + ", piece " + std::to_string(piece));
      // A new stream for each run, so each run starts from the first byte of the row.
      ReadRequestResult r = ReadRequest(std::make_shared<pieceReader>(c.input, piece));
      // A failing row is reported and the table goes on, so that one run
      // shows every row that breaks.
      if (!c.wantError.empty()) {
        // The whole error text must match; "(no error)" makes a missing error show as a readable
        // mismatch instead of dereferencing a null error.
        EXPECT_EQ(r.error ? r.error->Error() : "(no error)", c.wantError);
        EXPECT_FALSE(r.request.has_value());
        continue;
      }
      // Guards the dereferences below; the row is marked failed and the loop moves on.
      if (r.error != nullptr || !r.request.has_value()) {
        ADD_FAILURE() << "unexpected error: " << (r.error ? r.error->Error() : "(none, and no request)");
        continue;
      }
      EXPECT_EQ(r.request->method, c.wantMethod);
      EXPECT_EQ(r.request->path, c.wantPath);
      EXPECT_EQ(r.request->routePath, c.wantRoutePath);
      // Copying into std::map sorts the names, so the comparison does not depend on how Headers
      // orders them, while each name's values are still compared in order.
      EXPECT_EQ(HeaderMap(r.request->headers.begin(), r.request->headers.end()), c.wantHeaders);
    }
  }
}

// The input fits in one 64-byte piece; the version text is kept in proto, and its two digits go to
// protoMajor and protoMinor.
TEST(RequestReaderTest, VersionIsParsed) {
  ReadRequestResult r = ReadRequest(std::make_shared<pieceReader>("GET / HTTP/1.0\r\n\r\n", 64));
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.request->proto, "HTTP/1.0");
  EXPECT_EQ(r.request->protoMajor, 1);
  EXPECT_EQ(r.request->protoMinor, 0);
}

// The stream ends with an error after "Ho", inside a field line, and ReadRequest must return that
// error's text as is rather than unexpected EOF.
TEST(RequestReaderTest, StreamErrorIsReturned) {
  ReadRequestResult r =
      ReadRequest(std::make_shared<pieceReader>("GET / HTTP/1.1\r\nHo", 4, NewError("read /dev/stdin: boom")));
  ASSERT_NE(r.error, nullptr);
  EXPECT_EQ(r.error->Error(), "read /dev/stdin: boom");
}

TEST(RequestReaderTest, HeadIsReadInChunksAndNeverPastItsEnd) {
  // A 20 KiB head offered at once is read in a handful of calls.
  std::string head = "GET / HTTP/1.1\r\nX: " + std::string(20000, 'v') + "\r\n\r\n";
  // One piece holds the whole head, so the call count depends only on how much the buffered stream
  // asks for per read.
  auto big = std::make_shared<pieceReader>(head, head.size());
  ASSERT_EQ(ReadRequest(big).error, nullptr);
  // At most 6 calls for about 20000 bytes means each read takes several kilobytes on average, not
  // one line or one byte at a time.
  EXPECT_LE(big->calls, 6);

  // Delivered line by line as over a pipe, the reader stops at the empty line:
  // it never waits for bytes the agent has not sent.
  auto pipe = std::make_shared<scriptReader>(
      std::vector<std::string>{"GET / HTTP/1.1\r\n", "X: a\r\n", " folded\r\n", "Y: b\r\n", "\r\n"});
  // After each field line the reader peeks one byte to look for a continuation, and that byte
  // comes from the next scripted entry.
  ReadRequestResult r = ReadRequest(pipe);
  ASSERT_EQ(r.error, nullptr);
  // Zero means no read was made after the script ran dry: the peeks for continuation lines and the
  // stop at the empty line stayed within the sent entries.
  EXPECT_EQ(pipe->blockedReads, 0);
  // The folded line is joined to its field with one space.
  EXPECT_EQ(r.request->headers.GetKeyValue("X"), "a folded");
}

// Reads the body to its end and hands back both the bytes and the error, since several rows expect
// data followed by an error.
std::string readBody(Reader& body, Error* err) {
  ReadAllResult all = ReadAll(body);
  *err = all.error;
  return all.data;
}

// Each row has a valid head; what is checked is the body bytes, the error that ends them, and that
// a read after the end repeats the outcome.
TEST(RequestReaderTest, BodiesAreFramedAndReadOnDemand) {
  struct Case {
    const char* name;
    std::string input;
    std::string wantBody;
    std::string wantError;
  } cases[] = {
      {"no framing: empty body", "POST / HTTP/1.1\r\n\r\nignored", "", ""},
      {"zero length", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\nignored", "", ""},
      {"length", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello", ""},
      {"length cut short", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "abc", "unexpected EOF"},
      {"chunked with extension and trailer",
       "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n"
       "5;ext=1\r\nhello\r\n6 \r\n world\r\n0\r\nTrailer-Field: x\r\n\r\nEXTRA",
       "hello world", ""},
      {"chunked with bare line feeds", "POST / HTTP/1.1\nTransfer-Encoding: chunked\n\n3\nabc\nA\n0123456789\n0\n\n",
       "abc0123456789", ""},
      {"chunked wins over a length",
       "POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc", ""},
      {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "",
       "malformed chunked encoding"},
      {"chunk size over 63 bits", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8000000000000000\r\n", "",
       "malformed chunked encoding"},
      {"chunk data not followed by a line end",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", "abc",
       "malformed chunked encoding"},
      {"chunk cut short", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "ab", "unexpected EOF"},
      {"no last chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n", "a", "unexpected EOF"},
      {"trailer cut short", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: x\r\n", "", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    // Piece 1 makes every chunk-size line, data run and line end cross a refill; 4096 delivers
    // each row at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", piece " + std::to_string(piece));
      ReadRequestResult r = ReadRequest(std::make_shared<pieceReader>(c.input, piece));
      // Every row's head is valid, so a head error ends the test here.
      ASSERT_EQ(r.error, nullptr) << r.error->Error();
      ASSERT_NE(r.request->body, nullptr);
      Error err;
      // In the length row the body is "hello" and EXTRA stays unread, since lengthBody asks for at
      // most the 5 remaining bytes. In the row whose data lacks a line end, "abc" is yielded
      // before the line "X" after it is found non-empty.
      EXPECT_EQ(readBody(*r.request->body, &err), c.wantBody);
      // An empty string stands for no error.
      EXPECT_EQ(err ? err->Error() : "", c.wantError);
      // The end (or the error) is sticky.
      char b[4];
      // A read after the end or the error must return a count of zero and the same error again.
      ReadResult again = r.request->body->Read(b, sizeof b);
      EXPECT_EQ(again.count, 0u);
      EXPECT_EQ(again.error ? again.error->Error() : "", c.wantError);
    }
  }
}

// The head and the two body chunks arrive as separate script entries, as over a pipe.
TEST(RequestReaderTest, BodyIsNotReadWithTheHead) {
  auto pipe = std::make_shared<scriptReader>(
      std::vector<std::string>{"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "4\r\nbody\r\n", "0\r\n\r\n"});
  ReadRequestResult r = ReadRequest(pipe);
  ASSERT_EQ(r.error, nullptr);
  // Reading the head took only the first entry; the chunk line stayed unread until the body was
  // read.
  EXPECT_EQ(pipe->entriesRead(), 1u);
  Error err;
  EXPECT_EQ(readBody(*r.request->body, &err), "body");
  EXPECT_EQ(err, nullptr);
  // The body read consumed the two remaining entries and stopped at the trailer's empty line
  // without waiting for more.
  EXPECT_EQ(pipe->entriesRead(), 3u);
  EXPECT_EQ(pipe->blockedReads, 0);
}

}  // namespace
}  // namespace varnel::protocol::http
