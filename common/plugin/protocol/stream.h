// Byte streams of the plugin protocol.
//
// A Reader is the source side of a message body or of the request stream; a
// Writer is the sink the response is written to. Both are small abstract
// classes so that the HTTP server can run over file descriptors in the plugin
// and over memory buffers in tests. Readers report errors as values, never by
// throwing.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_STREAM_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_STREAM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/exception/error.h"

namespace varnel::protocol {

// The outcome of one Reader::Read call.
//   count > 0, no error: `count` bytes were stored; more may follow.
//   count == 0, no error: the stream has ended; later calls keep saying so.
//   error: the stream failed. `count` bytes stored before the failure are
//          still valid and come first; later calls may repeat the error.
struct ReadResult {
  std::size_t count = 0;
  Error error;
};

class Reader {
 public:
  virtual ~Reader() = default;

  // Stores up to `size` bytes (size > 0) at `buffer`. Blocks until at least
  // one byte, the end of the stream or an error is available.
  virtual ReadResult Read(char* buffer, std::size_t size) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;

  // Writes all of `data`, or returns the error that stopped it (the bytes
  // written before a failure stay written).
  virtual Error Write(std::string_view data) = 0;
};

// A reader over an in-memory copy of `data`. Reads never fail; an empty
// `data` gives a present stream that ends at once.
std::unique_ptr<Reader> NewStringReader(std::string data);

// The result of ReadAll: every byte read, and the error that ended the
// reading early, if any (the bytes read before it are kept).
struct ReadAllResult {
  std::string data;
  Error error;
};

// Reads `reader` to its end.
ReadAllResult ReadAll(Reader& reader);

// A writer that appends to a string in memory; never fails.
class StringWriter final : public Writer {
 public:
  Error Write(std::string_view data) override {
    data_.append(data);
    return nullptr;
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

}  // namespace varnel::protocol

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_STREAM_H_
