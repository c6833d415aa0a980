// Fuzz target: SendResponse on arbitrary statuses, headers and bodies.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/plugin/protocol/http/server_http.h"
#include "common/plugin/protocol/http/test_streams.h"
#include "common/plugin/protocol/http/text.h"

using namespace varnel;
using namespace varnel::protocol;
using namespace varnel::protocol::http;

namespace {

// Traps instead of throwing, so the fuzzer records any broken property as a crash.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Lowers ASCII letters only; used to compare field names without regard to case.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Response response = NewResponse();
  // Half the inputs use common statuses; the rest span -5 to 1005, so codes below 100 and above
  // 999 are exercised too.
  response.Status = in.ConsumeBool() ? in.PickValueInArray({200, 204, 500}) : in.ConsumeIntegralInRange(-5, 1005);
  int entries = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < entries; ++i) {
    std::string key = in.ConsumeRandomLengthString(24);
    std::vector<std::string> values;
    int n = in.ConsumeIntegralInRange(0, 3);
    for (int j = 0; j < n; ++j) values.push_back(in.ConsumeRandomLengthString(48));
    response.Headers.SetKeyValues(key, std::move(values));
  }
  response.TransactionID = in.ConsumeRandomLengthString(32);
  const bool hasBody = in.ConsumeBool();
  const bool bodyFails = in.ConsumeBool();
  const bool setError = in.ConsumeBool();
  // The body is handed out in pieces of 1 to 600 bytes.
  const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 600);
  const std::string errorText = in.ConsumeRandomLengthString(32);
  // Taken last, since it consumes everything the provider has left.
  const std::string body = in.ConsumeRemainingBytesAsString();
  if (hasBody) {
    response.Body = std::make_unique<testing::pieceReader>(body, piece, bodyFails ? NewError("boom") : nullptr);
  }
  // SetError with an error replaces the body; without one it keeps it.
  const bool bodyReplaced = setError && !errorText.empty();
  // A failing body can make SendResponse fail only while it is still the body, that is, when
  // SetError did not replace it.
  const bool expectBodyError = hasBody && bodyFails && !bodyReplaced;
  if (setError) response.SetError(500, errorText.empty() ? nullptr : NewError(errorText));

  auto out = std::make_shared<StringWriter>();
  Error err = GetServer(nullptr, out)->SendResponse(response);
  const std::string& wire = out->data();
  if (err) {
    // A failed send must write nothing, and it may fail only for a failing body or a status
    // outside 100 to 999.
    check(wire.empty());
    check(expectBodyError || response.Status < 100 || response.Status > 999);
    return 0;
  }
  check(!expectBodyError);
  check(wire.starts_with("HTTP/1.1 " + std::to_string(response.Status) + " "));
  std::size_t headEnd = wire.find("\r\n\r\n");
  check(headEnd != std::string::npos);
  // Every head line ends in CRLF and holds no other CR or LF; every field
  // line is "<token>: <value>"; no framing field gets out.
  std::string head = wire.substr(0, headEnd + 2);
  bool sawRequestId = false;
  // Starts after the status line; each loop step checks one field line up to its CRLF.
  std::size_t at = head.find("\r\n") + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    check(end != std::string::npos);
    std::string line = head.substr(at, end - at);
    check(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
    std::size_t colon = line.find(": ");
    check(colon != std::string::npos);
    std::string key = line.substr(0, colon);
    check(IsToken(key));
    std::string k = lower(key);
    // Framing fields set by the caller must never reach the wire, whatever their letter case.
    check(k != "content-length" && k != "transfer-encoding" && k != "trailer");
    std::string value = line.substr(colon + 2);
    check(TrimSpaceTab(value).size() == value.size());
    if (key == "X-Request-Id") sawRequestId = true;
    at = end + 2;
  }
  // X-Request-Id must appear even when the fuzzed headers held none.
  check(sawRequestId);
  if (hasBody && !bodyReplaced) {
    // The body bytes follow the empty line unchanged, with no chunk framing.
    check(wire.substr(headEnd + 4) == body);
  }
  return 0;
}
