/*
 * Turns a plugin Response into the exact bytes of one HTTP/1.1 response whose end is the end of
 * the stream. BuildResponse works on a copy of the headers and reads the whole body first. It adds
 * a sniffed Content-Type where allowed, then emits the status line, a Connection line, the sorted
 * header lines and the body as one string. The helpers fold ASCII case only, so header filtering
 * ignores letter case while keys are still written as given.
 */
#include "common/plugin/protocol/http/response_writer.h"

#include <string>

#include "common/plugin/protocol/http/sniff.h"
#include "common/plugin/protocol/http/text.h"

namespace varnel::protocol::http {
namespace {

// Only ASCII A to Z are folded; every other byte, non-ASCII ones included, comes back unchanged,
// so the comparisons do not depend on locale.
char lowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerByte(a[i]) != lowerByte(b[i])) return false;
  }
  return true;
}

// Whether `v` holds `token` (lower case) as a list element, ignoring case;
// elements are separated by spaces, tabs and commas.
bool hasToken(std::string_view v, std::string_view token) {
  auto boundary = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  // Tries each start position and needs a boundary or the string's edge on both sides. For v =
  // "closed" and token "close", the candidate at 0 fails because v[5] is 'd'. For "keep-alive,
  // Close", the candidate at 12 follows a space and ends at the edge, and equalFold accepts the
  // capital C.
  for (std::size_t at = 0; at + token.size() <= v.size(); ++at) {
    if (at > 0 && !boundary(v[at - 1])) continue;
    std::size_t end = at + token.size();
    if (end != v.size() && !boundary(v[end])) continue;
    if (equalFold(v.substr(at, token.size()), token)) return true;
  }
  return false;
}

// Framing fields: the response is delimited by the end of the stream, so
// none of them may reach the wire, whatever their letter case.
bool isFramingKey(std::string_view key) {
  return equalFold(key, "Content-Length") || equalFold(key, "Transfer-Encoding") || equalFold(key, "Trailer");
}

// CR and LF become spaces so a value cannot end its header line early; trimming then drops what is
// left at the ends, e.g. "\r\n  x\r\ny \t\n" is written as "x  y".
void appendValue(std::string& out, std::string_view value) {
  std::string v(value);
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  out += TrimSpaceTab(v);
}

}  // namespace

// Codes without a case here, such as 418 or 599, give "", so the status line ends in a bare space
// after the code.
std::string_view StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

WireResult BuildResponse(Response& response) {
  // A copy, so the caller's Headers stay as they were; SetKeyValue replaces any X-Request-Id the
  // handler set, even with an empty TransactionID.
  Headers headers = response.Headers;
  headers.SetKeyValue("X-Request-Id", response.TransactionID);

  const ResponseStatus status = response.Status;
  // Checked before the body is read, so an invalid status leaves the body unconsumed.
  if (status < 100 || status > 999) {
    return {{}, NewError("invalid response status " + std::to_string(status))};
  }

  std::string body;
  if (response.Body) {
    ReadAllResult all = ReadAll(*response.Body);
    if (all.error) return {{}, std::move(all.error)};
    body = std::move(all.data);
  }
  // count is an exact-case map lookup: a "content-type" key does not stop sniffing, but a
  // "Content-Type" key with an empty list does. A Transfer-Encoding value only suppresses
  // sniffing, since that key is dropped from the output below.
  if (status == 200 && !body.empty() && headers.count("Content-Type") == 0 &&
      headers.GetKeyValue("Transfer-Encoding").empty()) {
    headers.SetKeyValue("Content-Type", DetectContentType(body));
  }

  std::string out;
  out.reserve(256 + body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += StatusText(status);
  out += "\r\n";
  // Only the first Connection value is inspected; when it holds close, the handler's own
  // Connection line, written by the loop, stands in for this one.
  if (!hasToken(headers.GetKeyValue("Connection"), "close")) out += "Connection: close\r\n";
  // std::map keeps the keys in ascending byte order.
  for (const auto& [key, values] : headers) {
    if (!IsToken(key) || isFramingKey(key)) continue;
    for (const std::string& value : values) {
      out += key;
      out += ": ";
      appendValue(out, value);
      out += "\r\n";
    }
  }
  out += "\r\n";
  out += body;
  return {std::move(out), nullptr};
}

}  // namespace varnel::protocol::http
