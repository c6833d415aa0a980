// Streams for the HTTP tests: scripted readers that hand out fixed pieces.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_TEST_STREAMS_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_TEST_STREAMS_H_

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/plugin/protocol/stream.h"

namespace varnel::protocol::http::testing {

// Hands out `data` at most `piece` bytes per Read, then ends (or fails).
class pieceReader final : public Reader {
 public:
  pieceReader(std::string data, std::size_t piece, Error failAtEnd = nullptr)
      : data_(std::move(data)), piece_(piece), failAtEnd_(std::move(failAtEnd)) {}
  ReadResult Read(char* buffer, std::size_t size) override {
    ++calls;
    std::size_t n = std::min({size, piece_, data_.size() - pos_});
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    if (n == 0 && failAtEnd_) return {0, failAtEnd_};
    return {n, nullptr};
  }
  std::size_t consumed() const { return pos_; }
  int calls = 0;

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t pos_ = 0;
  Error failAtEnd_;
};

// Hands out one script entry per Read (as a pipe delivers what was written);
// a Read after the script is over stands for a read that would block.
class scriptReader final : public Reader {
 public:
  explicit scriptReader(std::vector<std::string> script) : script_(std::move(script)) {}
  ReadResult Read(char* buffer, std::size_t size) override {
    if (next_ == script_.size()) {
      blockedReads++;
      return {0, NewError("would block")};
    }
    std::string& s = script_[next_];
    std::size_t n = std::min(size, s.size());
    std::memcpy(buffer, s.data(), n);
    s.erase(0, n);
    if (s.empty()) ++next_;
    return {n, nullptr};
  }
  std::size_t entriesRead() const { return next_; }
  int blockedReads = 0;

 private:
  std::vector<std::string> script_;
  std::size_t next_ = 0;
};

}  // namespace varnel::protocol::http::testing

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_TEST_STREAMS_H_
