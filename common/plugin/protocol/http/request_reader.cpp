#include "common/plugin/protocol/http/request_reader.h"

#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "common/plugin/protocol/http/buffered_stream.h"
#include "common/plugin/protocol/http/text.h"

namespace varnel::protocol::http {
namespace {

using LineStatus = bufferedStream::LineStatus;

constexpr std::size_t kMaxChunkLine = 4096;

Error unexpectedEOF() { return NewError("unexpected EOF"); }

Error malformedRequest(std::string_view what) { return NewError("malformed HTTP request" + std::string(what)); }

// The error for a line that could not be read; `first` marks the request
// line, where an immediate end means the stream held no request at all.
Error lineError(const bufferedStream::Line& line, bool first) {
  switch (line.status) {
    case LineStatus::kEnd: return NewError(first ? "EOF" : "unexpected EOF");
    case LineStatus::kCut: return unexpectedEOF();
    case LineStatus::kTooLong:
      return NewError("malformed HTTP request: head larger than " + std::to_string(kMaxHeadBytes) + " bytes");
    case LineStatus::kError:
    case LineStatus::kOk: break;
  }
  return line.error;
}

// HTTP/<digit>.<digit>.
bool parseVersion(std::string_view v, int& major, int& minor) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (v.size() != 8 || v.substr(0, 5) != "HTTP/" || !digit(v[5]) || v[6] != '.' || !digit(v[7])) {
    return false;
  }
  major = v[5] - '0';
  minor = v[7] - '0';
  return true;
}

// The canonical form of a header name: the first letter and every letter
// after a hyphen in upper case, the others in lower case. A name holding a
// space is kept as received; any other byte outside the token set makes it
// invalid (nullopt).
std::optional<std::string> canonicalKey(std::string_view key) {
  bool hasSpace = false;
  for (unsigned char c : key) {
    if (IsTokenByte(c)) continue;
    if (c != ' ') return std::nullopt;
    hasSpace = true;
  }
  std::string out(key);
  if (hasSpace) return out;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    upper = c == '-';
  }
  return out;
}

// Field values may hold visible bytes, spaces, tabs and bytes >= 0x80.
bool validValue(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Fills `req.path` and `req.routePath` from the target; false when the target
// is not a request target.
bool parseTarget(ParsedRequest& req) {
  const std::string& t = req.target;
  if (t == "*") {  // asterisk-form (OPTIONS *)
    req.path = req.routePath = t;
    return true;
  }
  if (req.method == "CONNECT" && !t.starts_with("/")) {  // authority-form
    if (!boost::urls::parse_authority(t)) return false;
    req.path = t;
    req.routePath.clear();
    return true;
  }
  auto parsed = t.starts_with("/") ? boost::urls::parse_origin_form(t) : boost::urls::parse_absolute_uri(t);
  if (!parsed) return false;
  const boost::urls::url_view& u = *parsed;
  // After an authority the path is empty or begins with "/". The parser ends
  // the authority at the first byte it cannot take and hands the rest to the
  // path, so without this check "http://h:80%2Fa" or "http://h:x/a" would
  // pass with the tail of a malformed port as their path.
  if (u.has_authority() && !u.encoded_path().empty() && !u.encoded_path().starts_with('/')) {
    return false;
  }
  // An "http" or "https" URI without a host is invalid and must be refused.
  const bool httpScheme = u.scheme_id() == boost::urls::scheme::http || u.scheme_id() == boost::urls::scheme::https;
  if (httpScheme && u.encoded_host().empty()) return false;
  std::string path;
  if (u.has_scheme()) {
    path = lower(u.scheme());
    path += ':';
  }
  if (u.has_authority()) {
    path += "//";
    path += std::string_view(u.encoded_authority());
  }
  path += std::string_view(u.encoded_path());
  if (u.has_query()) {
    path += '?';
    path += std::string_view(u.encoded_query());
  }
  req.path = std::move(path);
  req.routePath = u.path();
  return true;
}

// A body of `remaining` bytes.
class lengthBody final : public Reader {
 public:
  lengthBody(std::shared_ptr<bufferedStream> src, std::uint64_t remaining)
      : src_(std::move(src)), remaining_(remaining) {}

  ReadResult Read(char* buffer, std::size_t size) override {
    if (err_) return {0, err_};
    if (remaining_ == 0) return {0, nullptr};
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
    ReadResult r = src_->Read(buffer, want);
    remaining_ -= r.count;
    if (!r.error && r.count == 0) r.error = unexpectedEOF();
    err_ = r.error;
    return r;
  }

 private:
  std::shared_ptr<bufferedStream> src_;
  std::uint64_t remaining_;
  Error err_;
};

// A body in chunked transfer coding: chunks of "<hex size>[;ext]" line, data,
// line end; a zero size ends the chunks, then optional trailer fields (read
// and dropped) up to an empty line.
class chunkedBody final : public Reader {
 public:
  explicit chunkedBody(std::shared_ptr<bufferedStream> src) : src_(std::move(src)) {}

  ReadResult Read(char* buffer, std::size_t size) override {
    for (;;) {
      if (err_) return {0, err_};
      switch (state_) {
        case state::kDone: return {0, nullptr};
        case state::kSize: err_ = readSize(); break;
        case state::kDataEnd: {
          bufferedStream::Line line = src_->ReadLine(2);
          if (line.status != LineStatus::kOk) {
            err_ = lineErrorInBody(line);
          } else if (!line.text.empty()) {
            err_ = malformed();
          } else {
            state_ = state::kSize;
          }
          break;
        }
        case state::kData: {
          std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
          ReadResult r = src_->Read(buffer, want);
          remaining_ -= r.count;
          if (remaining_ == 0) state_ = state::kDataEnd;
          if (!r.error && r.count == 0) r.error = unexpectedEOF();
          err_ = r.error;
          return r;
        }
      }
    }
  }

 private:
  enum class state { kSize, kData, kDataEnd, kDone };

  static Error malformed() { return NewError("malformed chunked encoding"); }

  static Error lineErrorInBody(const bufferedStream::Line& line) {
    switch (line.status) {
      case LineStatus::kError: return line.error;
      case LineStatus::kTooLong: return malformed();
      default: return unexpectedEOF();
    }
  }

  // Reads a chunk-size line; on a zero size also the trailer section.
  Error readSize() {
    bufferedStream::Line line = src_->ReadLine(kMaxChunkLine);
    if (line.status != LineStatus::kOk) return lineErrorInBody(line);
    std::string_view s = line.text;
    s = s.substr(0, s.find(';'));  // chunk extensions are ignored
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.empty() || s.size() > 16) return malformed();
    std::uint64_t n = 0;
    for (char c : s) {
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return malformed();
      n = n * 16 + static_cast<std::uint64_t>(d);
    }
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return malformed();
    if (n > 0) {
      remaining_ = n;
      state_ = state::kData;
      return nullptr;
    }
    std::size_t budget = kMaxHeadBytes;
    for (;;) {
      bufferedStream::Line t = src_->ReadLine(budget);
      if (t.status != LineStatus::kOk) return lineErrorInBody(t);
      budget -= t.size;
      if (t.text.empty()) break;
    }
    state_ = state::kDone;
    return nullptr;
  }

  std::shared_ptr<bufferedStream> src_;
  state state_ = state::kSize;
  std::uint64_t remaining_ = 0;
  Error err_;
};

bool equalFold(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// A request may carry at most one Host field, and its value is a host with
// an optional port (an authority without userinfo); it may be empty. A
// missing Host is accepted.
Error checkHost(const ParsedRequest& req) {
  auto it = req.headers.find("Host");
  if (it == req.headers.end() || it->second.empty()) return nullptr;
  if (it->second.size() > 1) return malformedRequest(": too many Host headers");
  const std::string& host = it->second.front();
  auto authority = boost::urls::parse_authority(host);
  if (!authority || authority->has_userinfo()) {
    return malformedRequest(": invalid Host header " + Quote(host));
  }
  return nullptr;
}

// Chooses the body framing from the header fields.
Error frameBody(ParsedRequest& req, const std::shared_ptr<bufferedStream>& src) {
  std::optional<std::uint64_t> length;
  if (auto it = req.headers.find("Content-Length"); it != req.headers.end() && !it->second.empty()) {
    const std::string& first = it->second.front();
    for (const std::string& v : it->second) {
      if (v != first) {
        return malformedRequest(": conflicting Content-Length values " + Quote(first) + " and " + Quote(v));
      }
    }
    bool ok = !first.empty() && first.size() <= 19;
    std::uint64_t n = 0;
    for (char c : first) {
      if (c < '0' || c > '9') ok = false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!ok || n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return malformedRequest(": invalid Content-Length " + Quote(first));
    }
    length = n;
  }
  if (auto it = req.headers.find("Transfer-Encoding"); it != req.headers.end()) {
    // Transfer codings came with HTTP/1.1; in an older request the framing
    // cannot be trusted, whatever else the head says.
    if (req.protoMajor * 10 + req.protoMinor < 11) {
      return malformedRequest(": Transfer-Encoding in an " + req.proto + " request");
    }
    if (it->second.size() != 1 || !equalFold(it->second.front(), "chunked")) {
      std::string all;
      for (const std::string& v : it->second) all += (all.empty() ? "" : ", ") + v;
      return malformedRequest(": unsupported Transfer-Encoding " + Quote(all));
    }
    // Chunked coding frames the body; a Content-Length beside it is ignored.
    req.body = std::make_unique<chunkedBody>(src);
  } else if (length && *length > 0) {
    req.body = std::make_unique<lengthBody>(src, *length);
  } else {
    req.body = NewStringReader("");
  }
  return nullptr;
}

}  // namespace

ReadRequestResult ReadRequest(std::shared_ptr<Reader> stream) {
  auto src = std::make_shared<bufferedStream>(std::move(stream));
  std::size_t budget = kMaxHeadBytes;
  auto fail = [](Error e) { return ReadRequestResult{std::nullopt, std::move(e)}; };

  // Request line.
  bufferedStream::Line line = src->ReadLine(budget);
  if (line.status != LineStatus::kOk) return fail(lineError(line, true));
  budget -= line.size;

  ParsedRequest req;
  std::string_view requestLine = line.text;
  std::size_t sp1 = requestLine.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return fail(malformedRequest(" " + Quote(requestLine)));
  req.method = requestLine.substr(0, sp1);
  req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  req.proto = requestLine.substr(sp2 + 1);
  if (!parseVersion(req.proto, req.protoMajor, req.protoMinor)) {
    return fail(NewError("malformed HTTP version " + Quote(req.proto)));
  }
  if (!IsToken(req.method)) return fail(NewError("invalid method " + Quote(req.method)));
  if (!parseTarget(req)) return fail(malformedRequest(" target " + Quote(req.target)));

  // Header fields up to the empty line.
  for (bool first = true;; first = false) {
    line = src->ReadLine(budget);
    if (line.status != LineStatus::kOk) return fail(lineError(line, false));
    budget -= line.size;
    std::string field = std::move(line.text);
    if (field.empty()) break;
    if (first && (field[0] == ' ' || field[0] == '\t')) {
      return fail(NewError("malformed MIME header initial line: " + Quote(field)));
    }
    if (field.find(':') == std::string::npos) {
      return fail(NewError("malformed MIME header: missing colon: " + Quote(field)));
    }
    // Continuation lines are joined with one space.
    field = std::string(TrimSpaceTab(field));
    for (int c = src->PeekByte(); c == ' ' || c == '\t'; c = src->PeekByte()) {
      line = src->ReadLine(budget);
      if (line.status != LineStatus::kOk) return fail(lineError(line, false));
      budget -= line.size;
      field += ' ';
      field += TrimSpaceTab(line.text);
    }
    std::size_t colon = field.find(':');
    std::optional<std::string> key = canonicalKey(std::string_view(field).substr(0, colon));
    std::string_view value = TrimSpaceTab(std::string_view(field).substr(colon + 1));
    if (!key || !validValue(value)) {
      return fail(NewError("malformed MIME header line: " + Quote(field)));
    }
    if (key->empty()) continue;  // a field without a name carries nothing usable
    req.headers[*key].emplace_back(value);
  }

  if (Error err = checkHost(req)) return fail(std::move(err));
  if (Error err = frameBody(req, src)) return fail(std::move(err));
  return ReadRequestResult{std::move(req), nullptr};
}

}  // namespace varnel::protocol::http
