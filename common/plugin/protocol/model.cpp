#include "common/plugin/protocol/model.h"

#include <openssl/evp.h>

#include <algorithm>
#include <utility>

namespace varnel::protocol {
namespace {

constexpr char kErrorCodeHeader[] = "Halvane-Plugin-Error-Code";

// Appends the standard padded Base64 form of `data` to `out`.
void appendBase64(std::string& out, const unsigned char* data, std::size_t size) {
  if (size == 0) return;
  std::size_t start = out.size();
  out.resize(start + 4 * ((size + 2) / 3) + 1);  // EVP_EncodeBlock adds a NUL
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), data, static_cast<int>(size));
  out.resize(start + static_cast<std::size_t>(n));
}

// Appends the Base64 form of everything `body` yields until its end or its
// first error; a failure simply ends the input.
void appendBodyBase64(std::string& out, Reader& body) {
  // Whole groups of three bytes are encoded as they arrive; up to two bytes
  // wait in `pending` for the next read.
  unsigned char buffer[3 * 4096];
  std::size_t pending = 0;
  for (;;) {
    ReadResult r = body.Read(reinterpret_cast<char*>(buffer) + pending, sizeof buffer - pending);
    std::size_t have = pending + std::min(r.count, sizeof buffer - pending);
    std::size_t whole = have - have % 3;
    appendBase64(out, buffer, whole);
    pending = have - whole;
    std::copy(buffer + whole, buffer + have, buffer);
    if (r.error || r.count == 0) break;
  }
  appendBase64(out, buffer, pending);
}

}  // namespace

Request NewRequest() { return Request(); }

Response NewResponse() { return Response(); }

void Response::SetError(ResponseStatus status, const Error& error) {
  Status = status;
  if (!error) {
    Headers.SetKeyValue(kErrorCodeHeader, kErrorCodeHeader);
    return;
  }
  Headers.SetKeyValue(kErrorCodeHeader, error->Error());
  Headers.SetKeyValue("Content-Type", "text/plain");

  std::string text;
  if (!error->Format(text, 'v', true)) {
    text = error->Error();
  }
  if (Body) {
    text += "\nContent (Base64 Encoded):\n";
    appendBodyBase64(text, *Body);
  }
  Body = NewStringReader(std::move(text));
}

}  // namespace varnel::protocol
