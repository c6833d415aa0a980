// A read buffer in front of the request stream, shared by the request head
// reader and the body stream that reads on after the head.
//
// The underlying stream is read in chunks of up to 4096 bytes; a chunk may
// hold the start of the body, which Read serves before reading on.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_BUFFERED_STREAM_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_BUFFERED_STREAM_H_

#include <cstddef>
#include <memory>
#include <string>

#include "common/exception/error.h"
#include "common/plugin/protocol/stream.h"

namespace varnel::protocol::http {

class bufferedStream {
 public:
  static constexpr std::size_t kChunk = 4096;

  explicit bufferedStream(std::shared_ptr<Reader> in) : in_(std::move(in)) {}

  enum class LineStatus {
    kOk,       // `text` holds the line
    kEnd,      // the stream ended before any byte of a line
    kCut,      // the stream ended inside the line
    kTooLong,  // no line feed within `limit` bytes
    kError,    // the stream failed; see `error`
  };
  struct Line {
    LineStatus status = LineStatus::kOk;
    std::string text;
    Error error;
    std::size_t size = 0;  // bytes consumed, line ending included
  };

  // Reads the next line: the bytes up to a line feed, without it and without
  // one carriage return before it. The line and its ending together may take
  // at most `limit` bytes.
  Line ReadLine(std::size_t limit);

  // The next byte without consuming it, or -1 at the end of the stream or on
  // an error (which the next read reports).
  int PeekByte();

  // Reads up to `size` bytes, buffered bytes first, then straight from the
  // stream. Same contract as Reader::Read.
  ReadResult Read(char* buffer, std::size_t size);

 private:
  // Reads one more chunk into the buffer; false when the stream has ended or
  // failed.
  bool fill();

  std::shared_ptr<Reader> in_;
  std::string buf_;
  std::size_t pos_ = 0;  // buf_[pos_..] is not consumed yet
  bool eof_ = false;
  Error err_;
};

}  // namespace varnel::protocol::http

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_BUFFERED_STREAM_H_
