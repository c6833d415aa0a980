/*
 * Keeps the unconsumed bytes in buf_ from pos_ onward. fill appends one chunk, ReadLine searches
 * the buffer for line feeds, and Read hands out buffered bytes before reading the underlying
 * Reader directly. Once set, eof_ and err_ stay set, so later calls report the same end or error
 * without reading again.
 */
#include "common/plugin/protocol/http/buffered_stream.h"

#include <algorithm>
#include <cstring>

namespace varnel::protocol::http {

bool bufferedStream::fill() {
  if (eof_ || err_) return false;
  // Drop consumed bytes so the buffer only grows with a line being read.
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ >= kChunk && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::size_t old = buf_.size();
  buf_.resize(old + kChunk);
  ReadResult r = in_->Read(buf_.data() + old, kChunk);
  // Shrinks to the bytes actually read; the min guards against a count larger than asked for.
  buf_.resize(old + std::min(r.count, kChunk));
  if (r.error) {
    err_ = std::move(r.error);
  } else if (r.count == 0) {
    eof_ = true;
  }
  return r.count > 0;
}

bufferedStream::Line bufferedStream::ReadLine(std::size_t limit) {
  std::size_t scanned = 0;  // bytes after pos_ known to hold no line feed
  for (;;) {
    const char* start = buf_.data() + pos_;
    std::size_t have = buf_.size() - pos_;
    // Searches only the bytes after `scanned`, so the bytes of an earlier chunk are not searched
    // again after each fill.
    if (const void* nl = std::memchr(start + scanned, '\n', have - scanned)) {
      std::size_t len = static_cast<const char*>(nl) - start;
      // The limit counts the line feed: with limit 5, "abcd\n" fits but "abcde\n" does not.
      if (len + 1 > limit) return {LineStatus::kTooLong, {}, nullptr};
      std::size_t textLen = (len > 0 && start[len - 1] == '\r') ? len - 1 : len;
      Line line{LineStatus::kOk, std::string(start, textLen), nullptr, len + 1};
      pos_ += len + 1;
      return line;
    }
    scanned = have;
    // If `have` bytes hold no line feed and already reach the limit, the line cannot fit.
    if (have >= limit) return {LineStatus::kTooLong, {}, nullptr};
    while (!fill()) {
      if (err_) return {LineStatus::kError, {}, err_};
      // kEnd only when nothing is left unconsumed; leftover bytes without a line feed make kCut.
      if (eof_) return {buf_.size() == pos_ ? LineStatus::kEnd : LineStatus::kCut, {}, nullptr};
    }
  }
}

int bufferedStream::PeekByte() {
  while (pos_ == buf_.size()) {
    // Returns -1 at the end or on an error; a later Read reports that error.
    if (!fill() && (eof_ || err_)) return -1;
  }
  return static_cast<unsigned char>(buf_[pos_]);
}

ReadResult bufferedStream::Read(char* buffer, std::size_t size) {
  if (pos_ < buf_.size()) {
    std::size_t n = std::min(size, buf_.size() - pos_);
    std::memcpy(buffer, buf_.data() + pos_, n);
    pos_ += n;
    return {n, nullptr};
  }
  if (err_) return {0, err_};
  if (eof_) return {0, nullptr};
  ReadResult r = in_->Read(buffer, size);
  r.count = std::min(r.count, size);
  if (r.error) {
    err_ = r.error;
  } else if (r.count == 0) {
    eof_ = true;
  }
  return r;
}

}  // namespace varnel::protocol::http
